#include "link/SerialDevice.h"

#include <QSerialPortInfo>
#include <QSettings>

#include <windows.h>

namespace sdv {

QString DeviceLocation(const QString& portName)
{
    QString name = portName;
    if (name.startsWith(QLatin1String("\\\\.\\")))
        name.remove(0, 4);
    return name;
}

TDeviceAccess DeviceAccess(const QString& location)
{
    // Windows keeps no rights on a COM port apart from its being taken: a port that is
    // there may be opened by every user.
    TDeviceAccess a;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.portName().compare(location, Qt::CaseInsensitive) == 0)
            a.Exists = true;
    a.Accessible = a.Exists;
    return a;
}

bool IsPseudoTerminal(const QString&) { return false; }

QStringList SerialDeviceSignature()
{
    // Each present COM port's device and name, as the drivers enter them.
    QSettings map(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM"), QSettings::NativeFormat);
    QStringList signature;
    for (const QString& key : map.childKeys())
        signature << key + QLatin1Char('=') + map.value(key).toString();
    return signature;
}

QString NoAccessText() { return QStringLiteral("Нет прав на доступ к порту."); }

std::optional<TLineSettings> DriverSettings(QSerialPort& port)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!::GetCommState(port.handle(), &dcb))
        return std::nullopt;
    TLineSettings s;
    s.BaudRate = 0;
    s.ByteSize = dcb.ByteSize;
    switch (dcb.Parity) {
    case ODDPARITY: s.Parity = TParity::pOdd; break;
    case EVENPARITY: s.Parity = TParity::pEven; break;
    case MARKPARITY: s.Parity = TParity::pMark; break;
    case SPACEPARITY: s.Parity = TParity::pSpace; break;
    default: s.Parity = TParity::pNone; break;
    }
    s.StopBits = dcb.StopBits == TWOSTOPBITS    ? TStopBits::sbTwo
                 : dcb.StopBits == ONE5STOPBITS ? TStopBits::sbOneAndHalf
                                                : TStopBits::sbOne;
    return s;
}

}  // namespace sdv
