// The names of network ports (rfc2217://HOST:PORT, tcp://HOST:PORT): which names are
// ones, the address a name gives, and what the user is told of a raw TCP port.

#include "link/NetChannel.h"

namespace sdv {

namespace {

// The slashes are part of the constants, since ParseNetPort cuts the prefix off by their length.
const QString RfcScheme = QStringLiteral("rfc2217://");
const QString RawScheme = QStringLiteral("tcp://");

}  // namespace

bool IsNetPortName(const QString& name)
{
    const QString t = name.trimmed();
    return t.startsWith(RfcScheme, Qt::CaseInsensitive) || t.startsWith(RawScheme, Qt::CaseInsensitive);
}

bool IsFixedLinePort(const QString& name) { return name.trimmed().startsWith(RawScheme, Qt::CaseInsensitive); }

// Host and port stay empty when the name has the wrong shape, so the single check near the end
// rejects malformed and out-of-range names alike.
std::optional<TNetAddress> ParseNetPort(const QString& name, QString* error, bool anyPort)
{
    const QString t = name.trimmed();
    TNetAddress a;
    QString rest;
    if (t.startsWith(RfcScheme, Qt::CaseInsensitive)) {
        a.Kind = TNetKind::Rfc2217;
        rest = t.mid(RfcScheme.size());
    } else if (t.startsWith(RawScheme, Qt::CaseInsensitive)) {
        a.Kind = TNetKind::Raw;
        rest = t.mid(RawScheme.size());
    } else {
        if (error)
            *error = QStringLiteral("«%1» не сетевой порт.").arg(t);
        return std::nullopt;
    }
    // Just one trailing slash is forgiven; a second would stay in the port text and fail the
    // number conversion.
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // HOST:PORT, an IPv6 address in brackets ([::1]:4001)
    QString host;
    QString port;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        // For [::1]:4001 the bracket closes at index 4, so the host is the 3 characters from index
        // 1, "::1", and the port starts at index 6, "4001". An empty pair of brackets has close at
        // 1 and is refused.
        if (close > 1 && rest.mid(close + 1).startsWith(QLatin1Char(':'))) {
            host = rest.mid(1, close - 1);
            port = rest.mid(close + 2);
        }
    } else {
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        // Exactly one colon, and not in first place: "::1:4001" without brackets could be split in
        // more than one way, so it is refused.
        if (colon > 0 && rest.indexOf(QLatin1Char(':')) == colon) {
            host = rest.left(colon);
            port = rest.mid(colon + 1);
        }
    }
    bool ok = false;
    // An empty text, letters or a minus sign clear ok, while 70000 converts and is caught by the
    // 65535 bound, which also keeps the cast to quint16 lossless.
    const uint number = port.toUInt(&ok);
    const bool hostOk = !host.isEmpty() && !host.contains(QLatin1Char('/')) && !host.contains(QLatin1Char(' '));
    if (!hostOk || !ok || (number == 0 && !anyPort) || number > 65535) {
        const QString scheme = a.Kind == TNetKind::Raw ? RawScheme : RfcScheme;
        if (error)
            *error = QStringLiteral("Неверный адрес порта «") + t + QStringLiteral("»: нужно ") + scheme
                     + QStringLiteral("УЗЕЛ:ПОРТ, например ") + scheme + QStringLiteral("192.168.0.10:4001.");
        return std::nullopt;
    }
    // The host is stored without brackets and is not looked up here; that happens on connecting.
    a.Host = host;
    a.Port = static_cast<quint16>(number);
    return a;
}

// Only builds the text and does not check that the port is a raw one; IsFixedLinePort answers
// that.
QString FixedLineNote(const QString& port)
{
    return QStringLiteral("Порт %1 передаёт байты как есть: скорость, чётность и стоповые биты линии задаёт "
                          "сервер, настройки порта в программе на линию не действуют. Сервисный режим (лог "
                          "событий, установка нуля токсичного датчика) через такой порт недоступен; для него "
                          "нужен порт rfc2217://.")
        .arg(port);
}

QString FixedLineServiceRefusal(const QString& port)
{
    return QStringLiteral("Сервисный режим через порт %1 недоступен: линию для него нужно переключить на 9600 бит/с, "
                          "а скорость линии за этим портом задаёт сервер. Подключитесь к тому же серверу через "
                          "rfc2217://.")
        .arg(port);
}

}  // namespace sdv
