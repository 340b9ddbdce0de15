/*
 * Bytes read from the channel go into the bus, and the chunks it returns join those announced to
 * the bus listener in one delivery queue, which hands them back to be written to the channel. The
 * device's settings trail behind: a read picks the settings wanted next, and the switch waits
 * until the queue is empty and no switch timer runs. The reporter works apart from this and
 * compares snapshots of the detectors taken on a timer.
 */
#include "sim/SimProgramLine.h"

#include "device/RegisterMap.h"
#include "sim/SimProgram.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sdv {

namespace {

// After the last reply was handed to the driver, the device keeps its settings
// while the bytes leave it (their line time) and a little longer.
constexpr qint64 kSwitchMarginMs = 5;

}  // namespace

// ---------------------------------------------------------------- SimSerialLine

SimSerialLine::SimSerialLine(IClock& clock, SimBus& bus, std::unique_ptr<IByteChannel> channel)
    : clock_(clock), bus_(bus), channel_(std::move(channel)), delivery_(clock, [this](const SimChunk& c) { Deliver(c); })
{
}

SimSerialLine::~SimSerialLine() { Close(); }

bool SimSerialLine::Open(const QString& device, const TLineSettings& settings, QString* error)
{
    // The constructor accepts an empty pointer; it becomes an ordinary open error here, so the
    // caller needs one failure path only.
    if (!channel_) {
        if (error)
            *error = QStringLiteral("no channel for %1").arg(device);
        return false;
    }
    if (!channel_->Open(device, settings, error))
        return false;
    // Equal values mean that no switch is due.
    settings_ = wanted_ = settings;
    channel_->OnReadyRead = [this] { ReadChannel(); };
    // Queued replies have nowhere to go after a failure, so they are dropped before the owner
    // hears of it. The bus listener stays until Close(); what it queues meanwhile is discarded by
    // the IsOpen() test in Deliver().
    channel_->OnFailure = [this](const QString& reason) {
        delivery_.CancelAll();  // the channel has closed itself
        if (OnFailure)
            OnFailure(reason);
    };
    // Zero means no listener. Without this test a second Open() would add another one, and each
    // chunk announced by the bus would be queued twice.
    if (listener_ == 0)
        listener_ = bus_.AddListener([this](const std::vector<SimChunk>& chunks) { delivery_.Schedule(chunks); });
    return true;
}

void SimSerialLine::Close()
{
    // The listener goes first, so that the bus cannot fill the queue again once it is emptied. The
    // channel's callbacks capture this object and are cleared before the channel closes.
    if (listener_ != 0)
        bus_.RemoveListener(std::exchange(listener_, 0));
    delivery_.CancelAll();
    clock_.Cancel(switchTimer_);
    switchTimer_ = 0;
    if (channel_) {
        channel_->OnReadyRead = nullptr;
        channel_->OnFailure = nullptr;
        channel_->Close();
    }
}

// Records what each detector listens at right now: the service line in service mode, its own
// settings otherwise. ReadChannel() compares two such records to find a change.
std::map<const SimDetector*, SimSerialLine::Heard> SimSerialLine::Listening() const
{
    std::map<const SimDetector*, Heard> out;
    for (const auto& d : bus_.Detectors())
        out[d.get()] = Heard{d->InServiceMode(), d->InServiceMode() ? SimDetector::ServiceLine() : d->Line()};
    return out;
}

void SimSerialLine::ReadChannel()
{
    if (!IsOpen())
        return;
    const QByteArray bytes = channel_->ReadAll();
    if (bytes.isEmpty())
        return;
    // Has to be taken before Transmit(), which may change a detector's settings while it handles
    // the bytes.
    const auto before = Listening();
    // The clock counts milliseconds and the bus is given microseconds, so 1500 becomes 1500000.
    // The bytes go in with settings_, not wanted_, because the device still runs at the old ones.
    delivery_.Schedule(bus_.Transmit(bytes, clock_.NowMs() * 1000, settings_, /*parityOnLine=*/true));
    // The detector whose settings this changed sets the line's.
    for (const auto& [detector, now] : Listening()) {
        const auto it = before.find(detector);
        // A detector going from 19200 8E1 into service mode makes wanted_ 9600 8N1. A baud rate of
        // 0 is not taken over, and if several detectors change at once the last one visited
        // decides.
        if (it != before.end() && (it->second.Service != now.Service || !(it->second.Line == now.Line)) && now.Line.BaudRate)
            wanted_ = now.Line;
    }
    // Needed for a change that brought no reply: with nothing queued, Deliver() would not run to
    // start the switch.
    SwitchWhenQuiet();
}

void SimSerialLine::Deliver(const SimChunk& chunk)
{
    if (!IsOpen())
        return;
    const QByteArray bytes = SimBus::Deliver(chunk, settings_, /*parityOnLine=*/true);
    channel_->Write(bytes);
    // Only the chunk that empties the queue starts the wait; switching after an earlier one would
    // cut into the replies still to come. The line time is rounded up to whole milliseconds: 8334
    // us gives 9 ms, and 14 ms with the margin.
    if (!(wanted_ == settings_) && delivery_.Pending() == 0) {
        // the reply leaves at the old settings first
        const qint64 ms = (settings_.LineTimeUs(bytes.size()) + 999) / 1000 + kSwitchMarginMs;
        clock_.Cancel(switchTimer_);
        switchTimer_ = clock_.Schedule(ms, [this] {
            // Cleared before the call, since SwitchWhenQuiet() does nothing while a timer id is
            // set.
            switchTimer_ = 0;
            SwitchWhenQuiet();
        });
    }
}

void SimSerialLine::SwitchWhenQuiet()
{
    // Returning early loses no switch: the chunk that empties the queue starts the timer, and the
    // timer calls here again.
    if (wanted_ == settings_ || delivery_.Pending() != 0 || switchTimer_ != 0 || !IsOpen())
        return;
    QString error;
    if (!channel_->Apply(wanted_, &error)) {
        if (OnSettingsChanged)
            OnSettingsChanged(QStringLiteral("the device refused %1: %2").arg(LineSettingsText(wanted_), error));
        // Dropping the refused settings keeps later reads from trying them, and reporting the
        // refusal, again and again.
        wanted_ = settings_;
        return;
    }
    settings_ = wanted_;
    if (OnSettingsChanged)
        OnSettingsChanged(QStringLiteral("the device runs at %1 now").arg(LineSettingsText(settings_)));
}

// ---------------------------------------------------------------- SimLineReporter

namespace {

// The registers whose changes are told: the settings a master writes (not the
// measured values, which change on their own).
constexpr std::array<int, 9> kToldRegisters{Reg::LineSettings, Reg::GasIndex, Reg::FaultWord,  Reg::RangeHigh,
                                            Reg::Threshold1,   Reg::Threshold2, Reg::MagnetConc, Reg::Hysteresis,
                                            Reg::ZeroZone};
// Keeps bits 5, 6 and 8 to 15; changes in the other bits of register 4 go untold.
constexpr std::uint16_t kToldStateBits = 0xFF60;  // options, relay modes, current-output mode

}  // namespace

// The snapshots taken here are the baseline, so the first check tells only what changed since
// construction.
SimLineReporter::SimLineReporter(IClock& clock, SimBus& bus, std::function<void(const QString&)> report)
    : bus_(bus), report_(std::move(report)), timer_(clock, IntervalMs)
{
    for (const auto& d : bus_.Detectors())
        seen_.push_back(Snapshot(*d));
    timer_.OnTimer = [this] { Check(); };
    timer_.SetEnabled(true);
}

SimLineReporter::Seen SimLineReporter::Snapshot(const SimDetector& d)
{
    Seen s;
    s.Detector = &d;
    for (int reg : kToldRegisters)
        s.Regs.push_back(d.Register(reg));
    // The masked state word goes last, where Check() takes it with back(); the entries before it
    // keep the order of kToldRegisters, which Check() indexes in step.
    s.Regs.push_back(static_cast<std::uint16_t>(d.Register(Reg::StateWord) & kToldStateBits));
    s.Service = d.InServiceMode();
    s.Events = d.EventLog().size();
    s.ToxicWrites = d.ToxicWrites();
    return s;
}

void SimLineReporter::Check()
{
    std::vector<Seen> now;
    for (const auto& d : bus_.Detectors()) {
        Seen cur = Snapshot(*d);
        const auto it = std::find_if(seen_.cbegin(), seen_.cend(), [&](const Seen& s) { return s.Detector == d.get(); });
        // A detector not seen before is recorded without a report and compared from the next check
        // on.
        if (it != seen_.cend() && report_) {
            const QString who = QStringLiteral("#%1 (%2)").arg(d->Address()).arg(d->Serial());
            if (it->Service != cur.Service)
                report_(who + (cur.Service ? QStringLiteral(": service mode (9600 8N1)") : QStringLiteral(": back to Modbus")));
            for (std::size_t i = 0; i < kToldRegisters.size(); ++i) {
                if (it->Regs[i] == cur.Regs[i])
                    continue;
                const int reg = kToldRegisters[i];
                if (reg == Reg::LineSettings)
                    report_(who + QStringLiteral(": address %1, line settings %2").arg(d->Address()).arg(LineSettingsText(d->Line())));
                else
                    report_(who + QStringLiteral(": register %1 = %2 (was %3)").arg(reg).arg(cur.Regs[i]).arg(it->Regs[i]));
            }
            // The state word gives one message at most: a flip of the current-output bit is told
            // in place of the option bits.
            const std::uint16_t was = it->Regs.back();
            const std::uint16_t is = cur.Regs.back();
            if ((was ^ is) & StateBit::CurrentSetup)
                report_(who + ((is & StateBit::CurrentSetup) ? QStringLiteral(": current-output setting mode")
                                                             : QStringLiteral(": current-output setting mode ended")));
            else if (was != is)
                report_(who + QStringLiteral(": register 4 options = 0x%1").arg(is, 4, 16, QLatin1Char('0')));
            if (cur.Events < it->Events)
                report_(who + QStringLiteral(": event log erased"));
            // This compares a count of writes, so a block written with unchanged values is told
            // too.
            if (cur.ToxicWrites != it->ToxicWrites)
                report_(who + QStringLiteral(": toxic sensor block written, zero offset %1").arg(d->ToxicParams().ZeroOffset));
        }
        now.push_back(std::move(cur));
    }
    seen_ = std::move(now);
}

}  // namespace sdv
