#include "link/SerialDevice.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <termios.h>
#include <unistd.h>

namespace sdv {

QString DeviceLocation(const QString& portName)
{
    return portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

TDeviceAccess DeviceAccess(const QString& location)
{
    TDeviceAccess a;
    a.Exists = QFileInfo(location).exists();
    a.Accessible = a.Exists && ::access(QFile::encodeName(location).constData(), R_OK | W_OK) == 0;
    return a;
}

bool IsPseudoTerminal(const QString& location)
{
    return location.startsWith(QLatin1String("/dev/pts/")) || location.startsWith(QLatin1String("/dev/pty"))
           || QFileInfo(location).canonicalFilePath().startsWith(QLatin1String("/dev/pts/"));
}

QStringList SerialDeviceSignature()
{
    static const QStringList filters{QStringLiteral("tty*"), QStringLiteral("rfcomm*"), QStringLiteral("cu.*")};
    return QDir(QStringLiteral("/dev")).entryList(filters, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
}

QString NoAccessText()
{
    return QStringLiteral("Нет прав на доступ к порту: добавьте пользователя в группу dialout "
                          "и войдите в систему заново.");
}

std::optional<TLineSettings> DriverSettings(QSerialPort& port)
{
    termios tio{};
    if (::tcgetattr(port.handle(), &tio) != 0)
        return std::nullopt;
    TLineSettings s;
    s.BaudRate = 0;
    switch (tio.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
    }
    s.Parity = TParity::pNone;
    if (tio.c_cflag & PARENB) {
#ifdef CMSPAR
        if (tio.c_cflag & CMSPAR)
            s.Parity = (tio.c_cflag & PARODD) ? TParity::pMark : TParity::pSpace;
        else
#endif
            s.Parity = (tio.c_cflag & PARODD) ? TParity::pOdd : TParity::pEven;
    }
    s.StopBits = (tio.c_cflag & CSTOPB) ? TStopBits::sbTwo : TStopBits::sbOne;
    return s;
}

}  // namespace sdv
