#include "link/SerialChannel.h"

#include "link/PortText.h"
#include "link/SerialDevice.h"

namespace sdv {

namespace {

// Drops the placeholder texts that carry no information, so that WithSystemText adds no empty or
// meaningless brackets to a message.
QString SystemText(const QString& s)
{
    const QString t = s.trimmed();
    if (t.isEmpty() || t == QLatin1String("Unknown error") || t == QLatin1String("No error"))
        return {};
    return t;
}

QString WithSystemText(const QString& text, const QString& systemText)
{
    const QString sys = SystemText(systemText);
    return sys.isEmpty() ? text : text + QStringLiteral(" (") + sys + QLatin1Char(')');
}

QSerialPort::Parity ToQt(TParity p)
{
    switch (p) {
    case TParity::pOdd:
        return QSerialPort::OddParity;
    case TParity::pEven:
        return QSerialPort::EvenParity;
    case TParity::pMark:
        return QSerialPort::MarkParity;
    case TParity::pSpace:
        return QSerialPort::SpaceParity;
    case TParity::pNone:
        break;
    }
    return QSerialPort::NoParity;
}

QString ParityText(TParity p) { return QStringLiteral("чётность ") + ParityName(p); }
QString StopText(TStopBits s) { return QStringLiteral("стоповые биты ") + StopBitsFigure(s); }
QString DataText(int bits) { return QStringLiteral("биты данных %1").arg(bits); }
QString BaudText(std::uint32_t baud) { return QStringLiteral("скорость %1").arg(baud); }

}  // namespace

QString OpenFailureText(QSerialPort::SerialPortError error, bool deviceExists, bool deviceAccessible,
                        const QString& systemText)
{
    QString text;
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
        text = QStringLiteral("Порт не найден: такого устройства в системе нет (адаптер отключён?).");
        break;
    case QSerialPort::PermissionError:
        if (deviceExists && !deviceAccessible)
            text = NoAccessText();
        else
            text = QStringLiteral("Порт занят другой программой.");
        break;
    case QSerialPort::OpenError:
        text = QStringLiteral("Порт уже открыт.");
        break;
    default:
        text = deviceExists ? QStringLiteral("Порт не удалось открыть.")
                            : QStringLiteral("Порт не найден: такого устройства в системе нет (адаптер отключён?).");
        break;
    }
    return WithSystemText(text, systemText);
}

QString RefusedSettingText(const QString& what, const QString& location, const QString& systemText)
{
    QString text = QStringLiteral("Порт не принимает настройку «%1».").arg(what);
    if (IsPseudoTerminal(location))
        text += QStringLiteral(" Псевдотерминал работает только с 8 битами данных и без чётности.");
    return WithSystemText(text, systemText);
}

struct SerialChannel::Impl {
    explicit Impl(IClock& c) : clock(c) {}

    IClock& clock;
    QSerialPort port;
    QString location;
    // The last settings that were accepted as a whole. SetAll compares with them and Apply goes
    // back to them, so they must not change after a partial success.
    TLineSettings applied;
    int timeoutRead = 0;
    int timeoutWrite = 0;
    // Set when the device is lost while the port object may still be open; Open clears it, Close
    // leaves it set.
    bool failed = false;
    // The callback that will call OnReadyRead; 0 when none is scheduled.
    TimerId deliveryPending = 0;
    // Each callback copies this pointer, so the flag itself outlives the channel and can still be
    // read after its destruction.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    // Checks what cannot be expressed on this platform before the driver is asked.
    static QString Unsupported(const TLineSettings& s)
    {
        // The rate is passed on as a signed 32-bit number, so anything above 0x7FFFFFFF would turn
        // negative.
        if (s.BaudRate == 0 || s.BaudRate > 0x7FFFFFFFu)
            return BaudText(s.BaudRate);
        if (s.ByteSize < 5 || s.ByteSize > 8)
            return DataText(s.ByteSize);
        if (s.StopBits == TStopBits::sbOneAndHalf)
            return StopText(s.StopBits);  // a Linux serial port has no 1.5 stop bits
        return {};
    }

    // Sets one value on the port; false (with the refusal text) when the port says no.
    template <typename Setter>
    bool Set(Setter set, const QString& what, QString* error)
    {
        // An error left from an earlier call would otherwise appear as the reason for this
        // refusal.
        port.clearError();
        if (set())
            return true;
        if (error)
            *error = RefusedSettingText(what, location, port.errorString());
        port.clearError();
        return false;
    }

    // Sets the values of s that differ from the port's (all of them when all is set).
    bool SetAll(const TLineSettings& s, bool all, QString* error)
    {
        // The first refusal ends the sequence, so the values before it are already on the port;
        // the caller has to close the port or restore it. With all set, applied is ignored,
        // because it may describe an earlier connection.
        if (all || s.BaudRate != applied.BaudRate)
            if (!Set([&] { return port.setBaudRate(static_cast<qint32>(s.BaudRate)); }, BaudText(s.BaudRate), error))
                return false;
        if (all || s.ByteSize != applied.ByteSize)
            if (!Set([&] { return port.setDataBits(static_cast<QSerialPort::DataBits>(s.ByteSize)); },
                     DataText(s.ByteSize), error))
                return false;
        if (all || s.Parity != applied.Parity)
            if (!Set([&] { return port.setParity(ToQt(s.Parity)); }, ParityText(s.Parity), error))
                return false;
        if (all || s.StopBits != applied.StopBits)
            if (!Set([&] {
                    return port.setStopBits(s.StopBits == TStopBits::sbTwo ? QSerialPort::TwoStop
                                                                           : QSerialPort::OneStop);
                },
                     StopText(s.StopBits), error))
                return false;
        // The read-back covers all four settings, including those that were skipped as unchanged.
        return Verify(s, error);
    }

    // Reads the line settings back from the driver: a driver that takes a setting
    // without complaint but keeps its own (a pseudo-terminal opened with parity)
    // is caught here.
    bool Verify(const TLineSettings& s, QString* error)
    {
        const std::optional<TLineSettings> held = DriverSettings(port);
        if (!held)
            return true;  // nothing to compare with; the setters have answered
        QString what;
        if (held->ByteSize != s.ByteSize)
            what = DataText(s.ByteSize);
        else if (held->Parity != s.Parity)
            what = ParityText(s.Parity);
        else if (held->StopBits != s.StopBits)
            what = StopText(s.StopBits);
        if (!what.isEmpty()) {
            if (error)
                *error = RefusedSettingText(what, location, QString());
            return false;
        }
        return true;
    }

    // Sets all four values, because the failed attempt may have changed several. The results are
    // not checked: the refusal that led here is the one the caller reports.
    void Restore(const TLineSettings& old)
    {
        port.clearError();
        port.setBaudRate(static_cast<qint32>(old.BaudRate));
        port.setDataBits(static_cast<QSerialPort::DataBits>(old.ByteSize));
        port.setParity(ToQt(old.Parity));
        port.setStopBits(old.StopBits == TStopBits::sbTwo ? QSerialPort::TwoStop : QSerialPort::OneStop);
        port.clearError();
    }
};

SerialChannel::SerialChannel(IClock& clock) : d(std::make_unique<Impl>(clock))
{
    // Chunks are handed over from a callback of their own, not from inside the
    // port's signal: a handler that waits for the next reply with the event loop
    // running then still gets it (the port does not signal again while its
    // readyRead is being handled).
    QObject::connect(&d->port, &QSerialPort::readyRead, &d->port, [this] {
        // One scheduled callback is enough for several signals, since the bytes collect in the
        // port's buffer until they are read.
        if (d->deliveryPending || d->failed)
            return;
        d->deliveryPending = d->clock.Schedule(0, [this, alive = d->alive] {
            if (!*alive)
                return;
            // Reset before the handler runs, so that bytes arriving while it works can schedule
            // the next callback.
            d->deliveryPending = 0;
            if (IsOpen() && OnReadyRead)
                OnReadyRead();
        });
    });
    QObject::connect(&d->port, &QSerialPort::errorOccurred, &d->port, [this](QSerialPort::SerialPortError e) {
        // Other errors, such as a refused setting, are reported by the call that caused them and
        // do not mean that the device is lost.
        if (e != QSerialPort::ResourceError && e != QSerialPort::ReadError && e != QSerialPort::WriteError)
            return;
        // A dead device may signal many times; after the first time the flag stops a second
        // report.
        if (d->failed || !d->port.isOpen())
            return;
        // The device went away (adapter unplugged, the other end of a
        // pseudo-terminal closed): reported once; from now on the channel counts
        // as closed and its owner closes it.
        d->failed = true;
        QString reason = QStringLiteral("Связь с портом «%1» потеряна: устройство отключено или недоступно.")
                             .arg(d->location);
        if (e != QSerialPort::ReadError)
            reason = WithSystemText(reason, d->port.errorString());
        // The port keeps signalling a dead device until it is closed: close it
        // from the event loop, outside this signal.
        d->clock.Schedule(0, [this, alive = d->alive] {
            // If the owner has closed and reopened the channel in the meantime, failed is false
            // again and the new connection stays open.
            if (*alive && d->failed)
                Close();
        });
        if (OnFailure)
            OnFailure(reason);
    });
}

// The alive flag goes first, since the closing callback scheduled after a failure has no stored id
// and cannot be cancelled. The signals are disconnected before the port closes, so that closing
// cannot call back into a half-destroyed object.
SerialChannel::~SerialChannel()
{
    *d->alive = false;
    if (d->deliveryPending)
        d->clock.Cancel(d->deliveryPending);
    QObject::disconnect(&d->port, nullptr, nullptr, nullptr);
    if (d->port.isOpen())
        d->port.close();
}

bool SerialChannel::Open(const QString& portName, const TLineSettings& settings, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (IsOpen())
        Close();
    d->failed = false;
    if (portName.trimmed().isEmpty())
        return fail(QStringLiteral("Порт не выбран: в системе не найдено ни одного последовательного порта."));
    d->location = DeviceLocation(portName);
    const QString unsupported = Impl::Unsupported(settings);
    if (!unsupported.isEmpty())
        return fail(RefusedSettingText(unsupported, d->location, QString()));

    d->port.setPortName(portName);
    d->port.clearError();
    // A port opened with values stored beforehand does not report what the
    // driver refused, so it is opened first and every value is then set and
    // checked one by one.
    if (!d->port.open(QIODevice::ReadWrite)) {
        const TDeviceAccess access = DeviceAccess(d->location);
        const QString why =
            OpenFailureText(d->port.error(), access.Exists, access.Accessible, d->port.errorString());
        d->port.clearError();
        return fail(why);
    }
    d->port.setReadBufferSize(1 << 20);  // a chattering line cannot take all the memory
    d->port.setFlowControl(QSerialPort::NoFlowControl);
    QString why;
    if (!d->SetAll(settings, true, &why)) {
        d->port.close();
        return fail(why);
    }
    d->applied = settings;
    d->port.clear(QSerialPort::AllDirections);
    return true;
}

// May be called on a closed channel. A pending delivery is cancelled, so OnReadyRead does not come
// for bytes that were still unread, and OnFailure is not called.
void SerialChannel::Close()
{
    if (d->deliveryPending) {
        d->clock.Cancel(d->deliveryPending);
        d->deliveryPending = 0;
    }
    if (d->port.isOpen())
        d->port.close();
    d->port.clearError();
}

bool SerialChannel::IsOpen() const { return d->port.isOpen() && !d->failed; }

// Changes an open port without closing it: from 19200 / 8-Even-1 to 9600 / 8-None-1 only the speed
// and the parity are set. On failure the old values are put back and applied stays as it was.
bool SerialChannel::Apply(const TLineSettings& settings, QString* error)
{
    if (!IsOpen()) {
        if (error)
            *error = QStringLiteral("Порт закрыт.");
        return false;
    }
    const QString unsupported = Impl::Unsupported(settings);
    if (!unsupported.isEmpty()) {
        if (error)
            *error = RefusedSettingText(unsupported, d->location, QString());
        return false;
    }
    if (!d->SetAll(settings, false, error)) {
        d->Restore(d->applied);
        return false;
    }
    d->applied = settings;
    return true;
}

void SerialChannel::SetTimeouts(int readMs, int writeMs)
{
    // The values are only stored for TimeoutRead and TimeoutWrite; Write and ReadAll do not wait.
    d->timeoutRead = readMs;
    d->timeoutWrite = writeMs;
}

int SerialChannel::TimeoutRead() const { return d->timeoutRead; }
int SerialChannel::TimeoutWrite() const { return d->timeoutWrite; }
TLineSettings SerialChannel::Applied() const { return d->applied; }

bool SerialChannel::Write(const QByteArray& block)
{
    // An empty block counts as a failure, not as a write of zero bytes.
    if (!IsOpen() || block.isEmpty())
        return false;
    const qint64 n = d->port.write(block);
    if (n != block.size())
        return false;
    d->port.flush();  // hands the whole block to the driver now
    return true;
}

// After a failure this gives 0 even if the buffer still holds bytes.
qint64 SerialChannel::BytesAvailable() const { return IsOpen() ? d->port.bytesAvailable() : 0; }

QByteArray SerialChannel::ReadAll() { return IsOpen() ? d->port.readAll() : QByteArray(); }

void SerialChannel::Clear()
{
    if (IsOpen())
        d->port.clear(QSerialPort::AllDirections);
}

// The port name is ignored, as the channel gets it in Open. The clock is captured by reference and
// must outlive both the factory and its channels.
ChannelFactory SerialChannelFactory(IClock& clock)
{
    return [&clock](const QString&) -> std::unique_ptr<IByteChannel> { return std::make_unique<SerialChannel>(clock); };
}

}  // namespace sdv
