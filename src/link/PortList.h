#pragma once
// The serial ports present on the system, as the port list shows them.

#include <QList>
#include <QString>

namespace sdv {

// One entry of the port list: the text shown and the port name handed to the
// port component.
struct TPortEntry {
    QString Text;
    QString Port;
    bool operator==(const TPortEntry&) const = default;
};

// USB adapters first, then the others, each in the order of its number; the text is
// the device name with the adapter's description ("ttyUSB0 (CP2102 USB to UART
// Bridge)").
QList<TPortEntry> SystemPorts();

}  // namespace sdv
