#pragma once
// The search for a line's settings: a detector whose address, baud rate and parity
// nobody knows. First it listens, sending nothing, for frames of another master (valid
// RTU requests and replies with a good CRC), long enough at the first setting to hear a
// master that polls every 5 s; a line that is silent there is silent at every setting,
// so only a line that carries something is listened to at the others, each until it
// has heard a burst it makes no frame of. A line another master polls (one frame is
// enough) is told of (its settings and the addresses seen), and so are bytes that no
// setting makes a frame of; either is left alone unless the user insists. Then it probes: the 24 settings of 8 baud
// rates and 3 parities, most likely first, each over every address, each probe a read
// of the serial number with a time-out of the line time of the probe and its reply at
// that speed plus an allowance for the detector's turnaround.
//
// It holds the line from its first listen to its end; whichever way it ends (a detector
// found, nothing found, "Стоп", the port lost or changed, the window closed), the port
// is given back with the master as its data processor and at the settings found, or at
// the ones it had before when nothing was found. Stop bits are left as the port has
// them: a receiver checks only the first stop bit, so one and two need not be told apart.

#include "device/Family.h"
#include "link/LineMonitor.h"
#include "operations/core/Operation.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace sdv {

struct TDiscoverOptions {
    static constexpr int DefaultAllowanceMs = 50;
    // A master that polls every 5 s has sent at least once within 6 s, its exchange
    // included even at 1200 baud.
    static constexpr int DefaultListenMs = 6000;
    static constexpr int MaxListenMs = 60000;
    // The detector's turnaround allowed on top of the line time of a probe and its reply.
    int AllowanceMs = DefaultAllowanceMs;
    // How long the first setting is listened to (a line silent for that long is silent
    // at every setting), and each other setting at most: one that hears a whole burst
    // of bytes of which it makes no frame is left at the end of the burst.
    int ListenMs = DefaultListenMs;
    // Every setting to the end, rather than the first detector found.
    bool All = false;
    // Probe even though another master polls the line.
    bool Insist = false;
    int LastAddress = ScanLastAddress;
};

// A detector that answered a probe.
struct TDiscoverHit {
    TLineSettings Line;
    int Address = 0;
    std::int32_t Serial = 0;
    bool Refused = false;  // it answered with an exception (a device all the same)
};

// Another master heard on the line.
struct TOtherMaster {
    TLineSettings Line;
    std::vector<int> Addresses;  // the slave addresses its frames named, rising
    int Frames = 0;
};

class TDiscoverOp final : public TOperation {
public:
    // The 24 settings in the order they are tried: the factory setting (19200, even),
    // the other even-parity speeds, then no parity, then odd; within each, the common
    // speeds before the rare and the fast before the slow. Stop bits as given.
    static std::vector<TLineSettings> Order(TStopBits stopBits);
    // The time-out of a probe at s: the line time of the probe (8 bytes) and its reply
    // (9 bytes), rounded up to the millisecond, plus the allowance.
    static int ProbeTimeoutMs(const TLineSettings& s, int allowanceMs);
    // The same rule for a read of count registers (its reply 5 + 2 × count bytes).
    static int ReadTimeoutMs(const TLineSettings& s, int count, int allowanceMs);
    // The probe's request and reply in bytes.
    static constexpr int ProbeBytes = 8;
    // "#117 : 09400117", as the tree names a detector.
    static QString HitText(const TDiscoverHit& hit);
    static constexpr int ReplyBytes = 9;

    explicit TDiscoverOp(const TDiscoverOptions& options = {});
    ~TDiscoverOp() override;

    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    void OnEnded(TLineEnd why) override;

    // ----- asked of the front end (none set: the answer is no)
    // The first detector was found: true to probe the rest of the line at its settings.
    std::function<bool(const TDiscoverHit& hit)> GoOn;
    // Another master polls the line, or bytes were heard that no setting makes frames
    // of (heard: what was heard, as HeardText says it): true to probe all the same.
    std::function<bool(const QString& heard)> InsistOnProbing;
    // At its end, before the detectors found at the settings the port is left at are
    // told (IOperationHost::Found), and only when there are any: the front end makes
    // room for them (the window empties its tree, as a scan does). A search that finds
    // nothing, or is stopped first, leaves the front end's detectors as they were.
    std::function<void()> BeforeFound;
    // At its end, whichever way: the operation as it ended.
    std::function<void(const TDiscoverOp& op, TLineEnd why)> OnOutcome;

    // ----- what came of it
    const std::vector<TDiscoverHit>& Hits() const { return hits_; }
    // The settings the port was left at when a detector (or another master) was found.
    const std::optional<TLineSettings>& Found() const { return found_; }
    const std::optional<TOtherMaster>& OtherMaster() const { return other_; }
    // Bytes were heard that no setting made a frame of.
    bool Unexplained() const { return unexplained_; }
    // What the listening heard: another master's settings and addresses, or bytes
    // without a frame.
    QString HeardText() const;
    // Quiet after the last byte that ends a burst (well above a frame's own gaps and
    // an adapter's delivery of its bytes in pieces).
    static constexpr int QuietMs = 100;
    // The settings not tried, each with the reason ("2400 / 8-Odd-1: ...").
    QStringList NotTried() const;
    const TLineSettings& StartedAt() const { return startedAt_; }
    // Probes sent (0: nothing was transmitted).
    int Probes() const { return probes_; }
    // The summary the user is shown at the end.
    QString Summary(TLineEnd why) const;
    // The time still needed from the probe at (setting, address) on to the end of the
    // last setting, when nobody answers (ms).
    qint64 LeftMs(std::size_t setting, int address) const;

private:
    class TListener;
    enum class TPhase { Listening, Probing, Rest, Done };

    void Listen(std::size_t setting);
    void Listened(std::size_t setting);
    void HeardChunk(const QByteArray& chunk);
    void BurstOver();
    void Heard(const std::vector<QByteArray>& frames);
    void StartProbing();
    void ProbeSetting(std::size_t setting);
    void NextProbe();
    void Answered(const TDiscoverHit& hit);
    void Detach();
    bool Apply(const TLineSettings& s);
    void Tell(const QString& line);
    QString Elapsed() const;

    TDiscoverOptions options_;
    std::vector<TLineSettings> order_;
    TPhase phase_ = TPhase::Listening;
    std::unique_ptr<TListener> listener_;
    IDataProcessor* processor_ = nullptr;  // the port's data processor before the listening
    TRtuFrameFinder finder_;
    qint64 totalBytes_ = 0;  // at every setting
    qint64 burstBytes_ = 0;  // of the burst being heard
    bool burstWhole_ = false;  // it began after the switch to this setting
    qint64 listenFromMs_ = 0;  // when this setting's listening began
    std::uint64_t listenGen_ = 0;  // counts the settings listened to: older timers are stale
    std::uint64_t burstGen_ = 0;   // counts the chunks: a quiet timer is stale when another came
    bool unexplained_ = false;
    int listened_ = 0;       // settings listened to so far
    int pauseMs_ = 0;        // the master's pause after each probe
    std::optional<TOtherMaster> heard_;
    std::optional<TOtherMaster> other_;
    std::size_t setting_ = 0;
    int address_ = 0;
    std::uint64_t probe_ = 0;
    int probes_ = 0;
    qint64 startMs_ = 0;
    bool readingWasOn_ = false;
    TLineSettings startedAt_;
    std::optional<TLineSettings> found_;
    std::vector<TDiscoverHit> hits_;
    std::vector<std::pair<TLineSettings, QString>> refused_;  // the settings not tried, with the reason
};

// Opens a closed port for the search: at its own settings, else at the first of the
// search's settings it takes (a pseudo-terminal refuses every parity). False, with the
// error at its own settings, when it opens at none; its settings are then as they were.
// The search names the settings the port refused itself, as it tries them.
bool OpenForSearch(TComm& port, QString* error);

namespace DiscoverText {
inline const QString Caption = QStringLiteral("Поиск настроек линии");
inline const QString Listening = QStringLiteral("Прослушивание: ");
inline const QString Probing = QStringLiteral("Поиск настроек: ");
inline const QString NothingFound = QStringLiteral("Прибор не найден ни при одной из настроек линии.");
inline const QString Stopped = QStringLiteral("Поиск настроек остановлен.");
inline const QString OtherMaster = QStringLiteral("Линию опрашивает другой ведущий: ");
inline const QString NothingSent = QStringLiteral("Ничего не передано.");
inline const QString Insist = QStringLiteral("Передавать запросы всё равно? Ответы обоих ведущих будут искажены.");
inline const QString GoOn = QStringLiteral("Продолжить поиск приборов при этих настройках по остальным адресам?");
inline const QString NotTried = QStringLiteral("Не опробованы: ");
inline const QString FixedLine =
    QStringLiteral("Поиск настроек невозможен: настройки линии этого порта задаёт сервер (tcp://).");
}  // namespace DiscoverText

}  // namespace sdv
