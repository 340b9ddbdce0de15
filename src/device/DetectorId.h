#pragma once
// Which detector a fact belongs to: the line it was read on (the port's name as the
// front end opened it), its Modbus address on that line and the serial number it
// reported. A value read from one detector is written to that detector alone: an
// operation, a tree node, the device panel and a journal record all carry one.

#include <QString>

#include <cstdint>

namespace sdv {

struct TDetectorId {
    QString Line;            // the port ("/dev/ttyUSB0", "rfc2217://host:4001", "Демо"); empty: not known
    int Address = -1;        // 1..247; -1: none
    std::int32_t Serial = 0; // registers 1 and 2; 0: not read yet

    bool Known() const { return Address > 0 && Serial != 0; }
    // The same detector: the same line, address and serial number.
    bool operator==(const TDetectorId&) const = default;
    // Read on the line named (a detector of another line is not written to).
    bool OnLine(const QString& line) const { return !Line.isEmpty() && Line == line; }
};

}  // namespace sdv
