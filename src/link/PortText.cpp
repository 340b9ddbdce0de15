/*
 * Formats line settings for display; the long and short forms share the same helpers, so they
 * agree on data bits, parity and stop bits.
 */
#include "link/PortText.h"

#include "link/NetChannel.h"

namespace sdv {

QString ParityName(TParity p)
{
    // The unsigned cast would turn a negative code into a huge one, so a single comparison guards
    // both ends of the table.
    const auto code = static_cast<std::size_t>(p);
    return QString::fromLatin1(code < ParityNames.size() ? ParityNames[code] : ParityNames[0]);
}

QString StopBitsFigure(TStopBits s)
{
    switch (s) {
    case TStopBits::sbOneAndHalf:
        return QStringLiteral("1.5");
    case TStopBits::sbTwo:
        return QStringLiteral("2");
    case TStopBits::sbOne:
        break;
    }
    // Values outside the enumeration also end up here.
    return QStringLiteral("1");
}

int ShownByteSize(int byteSize) { return (byteSize < 4 || byteSize > 8) ? 8 : byteSize; }

QString PortSettingsText(const TLineSettings& s)
{
    return QString::number(s.BaudRate) + QStringLiteral(" / ") + QString::number(ShownByteSize(s.ByteSize))
           + QLatin1Char('-') + ParityName(s.Parity) + QLatin1Char('-') + StopBitsFigure(s.StopBits);
}

QString ShortSettingsText(const TLineSettings& s)
{
    // The parity initials N, O, E, M and S are distinct: 9600 baud, 7 bits, odd, two stop bits
    // gives "9600 7O2".
    return QString::number(s.BaudRate) + QLatin1Char(' ') + QString::number(ShownByteSize(s.ByteSize))
           + ParityName(s.Parity).left(1) + StopBitsFigure(s.StopBits);
}

QString PortText(const QString& entryText, const TLineSettings& s)
{
    return entryText + QStringLiteral(": ") + PortSettingsText(s);
}

QString PortText(const QString& entryText, const QString& port, const TLineSettings& s)
{
    // The decision rests on port, not on the shown text; s is then ignored.
    if (IsFixedLinePort(port))
        return entryText + QStringLiteral(": настройки линии задаёт сервер");
    return PortText(entryText, s);
}

}  // namespace sdv
