#include "operations/core/ops/DiscoverOp.h"

#include "device/Decode.h"
#include "device/Device.h"
#include "device/RegisterMap.h"
#include "link/NetChannel.h"
#include "link/PortText.h"

#include <algorithm>

namespace sdv {

namespace {

// The speeds of one parity, the common before the rare and the fast before the slow
// (a probe at 1200 baud takes sixteen times the line time of one at 19200).
constexpr std::array<std::uint32_t, 8> SpeedOrder{19200, 9600, 38400, 57600, 115200, 4800, 2400, 1200};
// Even parity is the factory setting; no parity is the other the Modbus line knows
// best; odd is the rarest.
constexpr std::array<TParity, 3> ParityOrder{TParity::pEven, TParity::pNone, TParity::pOdd};
// Frames heard at one setting before the line counts as another master's: one is
// enough to stay silent (a frame of good CRC by chance among noise only costs a
// search that sends nothing).
constexpr int FramesOfAMaster = 1;

// Whole seconds, rounded down, as minutes and two-digit seconds: 65999 ms gives "1:05". A negative
// time counts as zero.
QString Minutes(qint64 ms)
{
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString AddressList(const std::vector<int>& addresses)
{
    QStringList list;
    for (const int a : addresses)
        list << QString::number(a);
    return list.join(QStringLiteral(", "));
}

}  // namespace

// The port's bytes while the operation listens: the master hears nothing meanwhile,
// and what it would be told of the port is passed on to it.
class TDiscoverOp::TListener final : public IDataProcessor {
public:
    explicit TListener(TDiscoverOp& op) : op_(op) {}
    void DataReceive(const QByteArray& chunk) override
    {
        op_.HeardChunk(chunk);
    }
    void MediumOpened() override
    {
        if (op_.processor_)
            op_.processor_->MediumOpened();
    }
    void MediumClosed() override
    {
        if (op_.processor_)
            op_.processor_->MediumClosed();
    }

private:
    TDiscoverOp& op_;
};

bool OpenForSearch(TComm& port, QString* error)
{
    if (port.Active())
        return true;
    QString first;
    if (port.SetActive(true, &first))
        return true;
    const TLineSettings own = port.Settings();
    for (const TLineSettings& s : TDiscoverOp::Order(own.StopBits)) {
        if (s == own)
            continue;
        port.SetSettings(s);
        if (port.SetActive(true))
            return true;
    }
    port.SetSettings(own);
    if (error)
        *error = first;
    return false;
}

// Parity is the outer loop, so all eight speeds of one parity come before the next parity: index 0
// is 19200 even, index 8 is 19200 without parity.
std::vector<TLineSettings> TDiscoverOp::Order(TStopBits stopBits)
{
    std::vector<TLineSettings> order;
    for (const TParity p : ParityOrder)
        for (const std::uint32_t baud : SpeedOrder)
            order.push_back(TLineSettings{baud, 8, p, stopBits});
    return order;
}

QString TDiscoverOp::HitText(const TDiscoverHit& h)
{
    if (h.Refused)
        return QStringLiteral("#") + QString::number(h.Address) + QStringLiteral(" (ответ с ошибкой)");
    return DeviceNodeText(h.Address, h.Serial);
}

int TDiscoverOp::ProbeTimeoutMs(const TLineSettings& s, int allowanceMs)
{
    static_assert(ReplyBytes == 5 + 2 * 2, "the probe reads two registers");
    return ReadTimeoutMs(s, 2, allowanceMs);
}

int TDiscoverOp::ReadTimeoutMs(const TLineSettings& s, int count, int allowanceMs)
{
    const std::int64_t us = s.LineTimeUs(ProbeBytes + 5 + 2 * count);
    return static_cast<int>((us + 999) / 1000) + std::max(0, allowanceMs);
}

TDiscoverOp::TDiscoverOp(const TDiscoverOptions& options)
    : TOperation(TLineOp::Discover, -1), options_(options), listener_(std::make_unique<TListener>(*this))
{
    // At least address 1 is probed at each setting the port takes, and the count of probes in
    // LeftMs cannot go negative.
    options_.LastAddress = std::clamp(options_.LastAddress, 1, ScanLastAddress);
    options_.AllowanceMs = std::max(0, options_.AllowanceMs);
}

TDiscoverOp::~TDiscoverOp() = default;

void TDiscoverOp::Start()
{
    TComm& port = Host().Port();
    // Read before anything can change the port or finish the operation, because OnEnded falls back
    // on these settings when nothing was found.
    startedAt_ = port.Settings();
    order_ = Order(startedAt_.StopBits);
    startMs_ = Host().Clock().NowMs();
    if (IsFixedLinePort(port.Port())) {
        // raw TCP: the server's settings, whatever the port is given
        Host().Message(DiscoverText::FixedLine);
        Finish(TLineEnd::Refused);
        return;
    }
    if (!port.Active()) {
        Finish(TLineEnd::Failed);
        return;
    }
    readingWasOn_ = Host().PauseReading();
    pauseMs_ = Host().Master().DelayWrite();
    if (options_.ListenMs <= 0) {
        StartProbing();
        return;
    }
    // The processor must be saved before the listener replaces it: the listener forwards port
    // events to it and Detach puts it back. Without listening it stays null and Detach leaves the
    // port's processor alone.
    processor_ = port.DataProcessor();
    port.SetDataProcessor(listener_.get());
    Listen(0);
}

void TDiscoverOp::Tell(const QString& line) { Host().LogLine(QStringLiteral("> ") + line); }

QString TDiscoverOp::Elapsed() const { return Minutes(Host().Clock().NowMs() - startMs_); }

bool TDiscoverOp::Apply(const TLineSettings& s)
{
    QString why;
    if (Host().Port().SetSettings(s, &why))
        return true;
    if (why.isEmpty())
        why = QStringLiteral("порт не принимает эти настройки");
    const auto sameWhy = [&](const auto& r) { return r.second == why; };
    // each setting once, with the reason it was first refused for (a port may word it
    // differently at the listening and at the probing)
    if (std::none_of(refused_.begin(), refused_.end(), [&](const auto& r) { return r.first == s; })) {
        // the reason once, then only the settings it holds for
        const bool told = std::any_of(refused_.begin(), refused_.end(), sameWhy);
        refused_.emplace_back(s, why);
        Tell(DiscoverText::NotTried + PortSettingsText(s) + (told ? QString() : QStringLiteral(": ") + why));
    }
    return false;
}

QStringList TDiscoverOp::NotTried() const
{
    QStringList list;
    for (const auto& [line, why] : refused_)
        list << PortSettingsText(line) + QStringLiteral(": ") + why;
    return list;
}

// ----- listening

void TDiscoverOp::Listen(std::size_t setting)
{
    while (setting < order_.size() && !Apply(order_[setting]))
        ++setting;
    if (setting >= order_.size()) {
        // bytes heard, but no setting makes a frame of them: noise, or a master at a
        // setting outside the list; probing would talk over it
        unexplained_ = true;
        Tell(HeardText());
        if (options_.Insist || (InsistOnProbing && InsistOnProbing(HeardText()))) {
            StartProbing();
            return;
        }
        Finish(TLineEnd::Done);
        return;
    }
    burstBytes_ = 0;
    ++listened_;
    ++listenGen_;
    finder_.Flush();
    heard_ = TOtherMaster{order_[setting], {}, 0};
    setting_ = setting;
    listenFromMs_ = Host().Clock().NowMs();
    // short: the window's status panel shows it whole
    Host().Status(DiscoverText::Listening + ShortSettingsText(order_[setting]) + QStringLiteral(", прошло ") + Elapsed());
    After(options_.ListenMs, [this, gen = listenGen_] {
        if (gen == listenGen_)
            Listened(setting_);
    });
}

void TDiscoverOp::HeardChunk(const QByteArray& chunk)
{
    if (!heard_ || phase_ != TPhase::Listening)
        return;
    const qint64 now = Host().Clock().NowMs();
    if (burstBytes_ == 0)
        burstWhole_ = now - listenFromMs_ > QuietMs;  // else it may have begun before the switch
    totalBytes_ += chunk.size();
    burstBytes_ += chunk.size();
    Heard(finder_.Feed(chunk));
    // the burst is over after QuietMs without a byte
    After(QuietMs, [this, gen = listenGen_, burst = ++burstGen_] {
        if (gen == listenGen_ && burst == burstGen_)
            BurstOver();
    });
}

void TDiscoverOp::BurstOver()
{
    Heard(finder_.Flush());
    const bool whole = burstWhole_;
    burstBytes_ = 0;
    if (!heard_ || heard_->Frames > 0 || !whole || listened_ == 1)
        return;  // a frame: the addresses are gathered to the end; else the next burst
    // a whole exchange heard at this setting, and none of it a frame: not this one
    Listen(setting_ + 1);
}

void TDiscoverOp::Heard(const std::vector<QByteArray>& frames)
{
    // Frames count only while a setting is being listened to; Detach clears heard_ and later
    // phases ignore them.
    if (!heard_ || phase_ != TPhase::Listening)
        return;
    for (const QByteArray& f : frames) {
        ++heard_->Frames;
        const int address = static_cast<std::uint8_t>(f[0]);
        std::vector<int>& seen = heard_->Addresses;
        // Keeps the list rising and free of duplicates: 5 heard after 3 and 17 gives 3, 5, 17.
        // Address 0 is the Modbus broadcast, so its frame counts but names no slave.
        const auto at = std::lower_bound(seen.begin(), seen.end(), address);
        if (address != 0 && (at == seen.end() || *at != address))
            seen.insert(at, address);
    }
}

void TDiscoverOp::Listened(std::size_t setting)
{
    Heard(finder_.Flush());
    if (heard_ && heard_->Frames >= FramesOfAMaster) {
        other_ = heard_;
        found_ = other_->Line;
        Tell(HeardText());
        if (options_.Insist || (InsistOnProbing && InsistOnProbing(HeardText()))) {
            StartProbing();
            return;
        }
        Finish(TLineEnd::Done);
        return;
    }
    if (totalBytes_ == 0 && listened_ == 1) {
        // the first setting the port took heard nothing at all: nobody sends on this
        // line, at whatever setting
        Tell(QStringLiteral("Линия молчит: другого ведущего нет."));
        StartProbing();
        return;
    }
    Listen(setting + 1);
}

QString TDiscoverOp::HeardText() const
{
    if (other_)
        return DiscoverText::OtherMaster + PortSettingsText(other_->Line) + QStringLiteral(", адреса: ")
               + AddressList(other_->Addresses);
    return QStringLiteral("На линии слышны байты, но ни одного кадра Modbus ни при одной из настроек (принято байт: %1 за %2)"
                          ": другой ведущий не опознан")
        .arg(totalBytes_)
        .arg(Elapsed());
}

// ----- probing

void TDiscoverOp::Detach()
{
    // Called both before probing and at the end, so it must do no harm the second time: the
    // processor is put back only while the listener is still in place.
    TComm& port = Host().Port();
    if (port.DataProcessor() == listener_.get())
        port.SetDataProcessor(processor_);
    heard_.reset();
}

void TDiscoverOp::StartProbing()
{
    // The master must be the port's data processor again before the first probe, or the replies
    // would go to the listener.
    Detach();
    phase_ = TPhase::Probing;
    if (!Host().Master().Active()) {
        Finish(TLineEnd::Failed);
        return;
    }
    ProbeSetting(0);
}

void TDiscoverOp::ProbeSetting(std::size_t setting)
{
    while (setting < order_.size() && !Apply(order_[setting]))
        ++setting;
    if (setting >= order_.size()) {
        Finish(TLineEnd::Done);
        return;
    }
    setting_ = setting;
    // NextProbe raises the address before it sends, so the first probe goes to address 1.
    address_ = 0;
    Tell(DiscoverText::Probing + PortSettingsText(order_[setting]) + QStringLiteral(" (прошло ") + Elapsed()
         + QStringLiteral(", осталось около ") + Minutes(LeftMs(setting, 0)) + QLatin1Char(')'));
    NextProbe();
}

void TDiscoverOp::NextProbe()
{
    if (!Running())
        return;
    if (address_ >= options_.LastAddress) {
        if (phase_ == TPhase::Rest || setting_ + 1 >= order_.size())
            Finish(TLineEnd::Done);
        else
            ProbeSetting(setting_ + 1);
        return;
    }
    ++address_;
    const TLineSettings& s = order_[setting_];
    Host().Status(ShortSettingsText(s) + QStringLiteral(", адрес ") + QString::number(address_)
                  + QStringLiteral(", осталось ") + Minutes(LeftMs(setting_, address_)));
    TLineRequest r;
    r.Kind = TLineRequest::TKind::Read;
    r.Address = static_cast<std::uint8_t>(address_);
    r.Register = Reg::SerialHigh;
    r.Value = 2;
    r.TimeoutMs = ProbeTimeoutMs(s, options_.AllowanceMs);
    ++probes_;
    probe_ = Send(r);
}

// Takes every remaining probe as a time-out plus the master's pause, with the given address as
// already asked. With LastAddress 10, address 4, a time-out of 60 and a pause of 5, this setting
// adds 6 * 65 = 390 ms; later settings add ten probes each, except in the Rest phase, which ends
// with this one.
qint64 TDiscoverOp::LeftMs(std::size_t setting, int address) const
{
    qint64 ms = 0;
    const std::size_t end = phase_ == TPhase::Rest ? std::min(setting + 1, order_.size()) : order_.size();
    for (std::size_t i = setting; i < end; ++i) {
        const int probes = i == setting ? options_.LastAddress - address : options_.LastAddress;
        ms += static_cast<qint64>(probes) * (ProbeTimeoutMs(order_[i], options_.AllowanceMs) + pauseMs_);
    }
    return ms;
}

void TDiscoverOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    TDiscoverHit hit;
    hit.Line = order_[setting_];
    hit.Address = reply.Address();
    // An exception still proves a device at this address and these settings, so it is a hit, with
    // its serial left at 0.
    hit.Refused = reply.IsException();
    if (!hit.Refused && registers.Count() == 2)
        hit.Serial = SerialFromRegisters(registers.GetRegValue(0), registers.GetRegValue(1));
    Answered(hit);
}

void TDiscoverOp::OnTimeout(std::uint64_t) { NextProbe(); }

void TDiscoverOp::Answered(const TDiscoverHit& hit)
{
    hits_.push_back(hit);
    // the first detector's settings, before another master's the user probed over
    if (hits_.size() == 1)
        found_ = hit.Line;
    Tell(QStringLiteral("Найден прибор ") + HitText(hit) + QStringLiteral(" при ") + PortSettingsText(hit.Line)
         + QStringLiteral(" (прошло ") + Elapsed() + QLatin1Char(')'));
    // The user is asked at most once: with All there is no question, and a yes moves to Rest,
    // where further hits lead straight to the next probe.
    if (phase_ != TPhase::Probing || options_.All) {
        NextProbe();
        return;
    }
    // asked outside the master's reply event: the question may wait for the user
    After(0, [this, hit] {
        if (GoOn && GoOn(hit)) {
            phase_ = TPhase::Rest;
            NextProbe();
        } else {
            Finish(TLineEnd::Done);
        }
    });
}

// ----- the end

void TDiscoverOp::OnEnded(TLineEnd why)
{
    phase_ = TPhase::Done;
    IOperationHost& host = Host();
    Detach();
    const TLineSettings target = found_.value_or(startedAt_);
    QString why2;
    if (!host.Port().SetSettings(target, &why2))
        host.LogLine(QStringLiteral("> ") + PortSettingsText(target) + QStringLiteral(": ") + why2);
    std::vector<const TDiscoverHit*> told;
    if (found_)
        for (const TDiscoverHit& h : hits_)
            if (h.Line == *found_ && !h.Refused)
                told.push_back(&h);
    if (!told.empty() && BeforeFound)
        BeforeFound();
    for (const TDiscoverHit* h : told)
        host.Found(h->Address, h->Serial);
    host.Status(QString());
    if (readingWasOn_)
        host.ResumeReading();
    const QString summary = Summary(why);
    if (why == TLineEnd::Done || why == TLineEnd::Stopped)
        host.Message(summary);
    else
        for (const QString& line : summary.split(QLatin1Char('\n')))
            host.LogLine(QStringLiteral("> ") + line);
    if (OnOutcome)
        OnOutcome(*this, why);
}

QString TDiscoverOp::Summary(TLineEnd why) const
{
    QStringList lines;
    if (why == TLineEnd::Stopped)
        lines << DiscoverText::Stopped;
    else if (why == TLineEnd::PortLost || why == TLineEnd::PortChanged || why == TLineEnd::Closed
             || why == TLineEnd::Failed)
        lines << QStringLiteral("Поиск настроек прерван.");
    if (other_ || unexplained_) {
        QString t = HeardText() + QLatin1Char('.');
        if (probes_ == 0)
            t += QLatin1Char(' ') + DiscoverText::NothingSent;
        lines << t;
    }
    if (!hits_.empty()) {
        QStringList at;
        QStringList elsewhere;
        for (const TDiscoverHit& h : hits_)
            (found_ && h.Line == *found_ ? at : elsewhere)
                << HitText(h) + (found_ && h.Line == *found_ ? QString() : QStringLiteral(" при ") + PortSettingsText(h.Line));
        lines << QStringLiteral("Найдено при ") + PortSettingsText(*found_) + QStringLiteral(": ") + at.join(QStringLiteral(", "));
        if (!elsewhere.isEmpty())
            lines << QStringLiteral("Также найдено: ") + elsewhere.join(QStringLiteral(", "));
    } else if (why == TLineEnd::Done && (probes_ > 0 || (!other_ && !unexplained_))) {
        lines << DiscoverText::NothingFound;
    }
    if (found_)
        lines << QStringLiteral("Порт установлен на ") + PortSettingsText(*found_) + QLatin1Char('.');
    else
        lines << QStringLiteral("Порт оставлен на ") + PortSettingsText(startedAt_) + QLatin1Char('.');
    // the settings not tried, grouped by their reason
    QStringList reasons;
    for (const auto& [line, why] : refused_)
        if (!reasons.contains(why))
            reasons << why;
    for (const QString& why : reasons) {
        QStringList settings;
        for (const auto& [line, reason] : refused_)
            if (reason == why)
                settings << PortSettingsText(line);
        lines << DiscoverText::NotTried + settings.join(QStringLiteral(", ")) + QStringLiteral(" (") + why + QLatin1Char(')');
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace sdv
