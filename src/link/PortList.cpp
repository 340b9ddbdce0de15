/*
 * Lists the system's serial ports for display. Each port Qt enumerates gets a text and a device
 * location, and a sort key built from its bare name travels beside them until the order is
 * settled. Descriptions therefore never influence the order.
 */
#include "link/PortList.h"

#include "link/SerialDevice.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <utility>
#include <vector>

namespace sdv {

namespace {

constexpr int MaxDescription = 32;

// "ttyUSB10" -> ("ttyUSB", 10), so that ttyUSB2 comes before ttyUSB10.
std::pair<QString, long> NaturalKey(const QString& name)
{
    int i = static_cast<int>(name.size());
    while (i > 0 && name.at(i - 1).isDigit())
        --i;
    const QString digits = name.mid(i);
    // A name without trailing digits gets -1 and sorts before the same name with 0. Digits too
    // large for a long make toLong() return 0.
    return {name.left(i), digits.isEmpty() ? -1 : digits.toLong()};
}

QString ShortDescription(const QString& description)
{
    QString s = description.simplified();
    // Keeping 31 characters leaves room for the ellipsis within the limit of 32; trimming removes
    // a blank left at the cut.
    if (s.size() > MaxDescription)
        s = s.left(MaxDescription - 1).trimmed() + QChar(0x2026);
    return s;
}

}  // namespace

QList<TPortEntry> SystemPorts()
{
    struct Item {
        bool usb;
        std::pair<QString, long> key;
        TPortEntry entry;
    };
    std::vector<Item> items;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString description = ShortDescription(info.description());
        TPortEntry e;
        e.Text = description.isEmpty() ? info.portName()
                                       : info.portName() + QStringLiteral(" (") + description + QLatin1Char(')');
        // "/dev/ttyUSB0" on Linux, "COM5" on Windows (not its "\\.\COM5")
        e.Port = DeviceLocation(info.systemLocation().isEmpty() ? info.portName() : info.systemLocation());
        // A port counts as USB when it reports a vendor identifier.
        items.push_back({info.hasVendorIdentifier(), NaturalKey(info.portName()), e});
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.usb != b.usb)
            return a.usb;
        return a.key < b.key;
    });
    QList<TPortEntry> out;
    for (const auto& it : items)
        out << it.entry;
    return out;
}

}  // namespace sdv
