#pragma once
// What the system itself says of a serial device, beside Qt SerialPort: where a port
// name lives, whether the device is there and may be opened by this user, what to tell
// a user who may not, and the settings its driver holds. The part of the serial port
// that differs by platform: SerialDevice_posix.cpp (device files, termios) and
// SerialDevice_win.cpp (COM ports, the driver's DCB).

#include "link/ByteChannel.h"

#include <QSerialPort>
#include <QString>
#include <QStringList>

#include <optional>

namespace sdv {

// "ttyUSB0" -> "/dev/ttyUSB0" on Linux; "COM5" stays "COM5" on Windows.
QString DeviceLocation(const QString& portName);

struct TDeviceAccess {
    bool Exists = false;
    bool Accessible = false;  // this user may read and write it
};
TDeviceAccess DeviceAccess(const QString& location);

// A pseudo-terminal (Linux): 8 data bits and no parity only.
bool IsPseudoTerminal(const QString& location);

// What a user who may not open an existing port is told to do.
QString NoAccessText();

// The data bits, parity and stop bits the driver of the open port holds (the baud rate
// is left at 0); nothing when it cannot be asked.
std::optional<TLineSettings> DriverSettings(QSerialPort& port);

// What changes when a serial adapter comes or goes, cheap to ask for (the names of
// the serial devices in /dev; Windows' list of COM ports in the registry): while it
// stays the same, the slower enumeration of the ports is not repeated.
QStringList SerialDeviceSignature();

}  // namespace sdv
