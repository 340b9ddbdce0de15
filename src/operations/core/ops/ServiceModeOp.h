#pragma once
// The service mode of one detector as one operation: the switch (register 99), the
// detector's pause to enter the mode, the exchange on the service line (the event-log
// download or erase, or the toxic-sensor zero), the return to Modbus and the port given
// back with the user's settings and the master. Every way it ends, a lost or changed
// port, "Стоп" or the window's close included, sends the detector back to Modbus first
// when it may have switched, and only then does it say anything: its messages wait
// until the port is the user's again.

#include "operations/core/Operation.h"
#include "service/core/EventLog.h"
#include "service/core/ServiceChannel.h"
#include "service/core/ToxicParams.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <optional>

namespace sdv {

class TServiceModeOp final : public TOperation {
public:
    // How long the switch's echo is awaited, and the detector's time to enter the mode.
    static constexpr int SwitchTimeoutMs = ServiceSwitchTimeoutMs;
    static constexpr int EntryPauseMs = ServiceEntryPauseMs;
    // The longest an end asked for from outside waits for the switch's answer, the
    // pause and the return to Modbus.
    static constexpr int AbortWaitMs = 10000;

    // progress: the status text of the progress marks (null: none). limits: what the
    // toxic-sensor zero needs of the detector's gas and thresholds (asked for once the
    // reading has come).
    TServiceModeOp(int address, TServiceTask task, const QString& progress, TToxicLimitsSource limits = {});

    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    void Abort(TLineEnd why) override;
    void OnEnded(TLineEnd why) override;

    // What came of it (for a front end that reports after the end): whether the
    // detector answered its return to Modbus, and whether the task was done (the log
    // read whole or erased, the zero written).
    bool BackInModbus() const { return backInModbus_; }
    bool TaskDone() const { return taskDone_; }
    // The event log's blocks: those the download brought, the others as given.
    TLogBlocks Blocks;
    // After a download, once the port is the user's again: the blocks, and whether
    // all four came (the front end shows or saves a whole log).
    std::function<void(int address, const TLogBlocks& blocks, bool whole)> OnLogRead;
    // At its end, whichever way: the operation as it ended (for a front end that
    // reports after the end).
    std::function<void(const TServiceModeOp& op)> OnOutcome;

private:
    enum class TPhase { Switching, Entering, Exchange, Done };
    // The exchange on the service line: the task, or only the return to Modbus; then
    // the port given back, the messages, the end.
    void RunExchange(bool returnOnly, TLineEnd why);
    void RunTask(const struct TServiceHooks& hooks);

    QString progress_;
    TToxicLimitsSource limits_;
    TPhase phase_ = TPhase::Switching;
    std::uint64_t switch_ = 0;
    bool readingWasOn_ = false;
    bool switchTimedOut_ = false;
    std::optional<TLineEnd> abort_;
    bool backInModbus_ = false;
    bool logWhole_ = false;
    bool taskDone_ = false;
    bool refusedByCheck_ = false;  // the toxic zero's clean-air check refused the reading
    QStringList messages_;
    qsizetype switchFailedAt_ = -1;  // the place in messages_ of the switch's time-out
    QByteArray buffer_;
    TToxicParams toxic_;
};

// The message of a detector that may be left in its service mode.
QString ServiceModeLeftText(int address);

}  // namespace sdv
