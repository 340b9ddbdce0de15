#pragma once
// The service operations over the port: taking the port from the Modbus master for
// the plain-text service mode and giving it back, the event-log download and erase,
// the toxic-sensor zero and the return of the detector to Modbus. They talk through
// TComm alone; whoever runs them (the main window, the command-line program) says
// through TServiceHooks where the exchange-log lines and the messages go, how the
// pause before a block request is spent and whether the user asked to stop.
//
// Once the switch into the service mode may have taken effect, every way out of an
// exchange sends the detector back to Modbus: after a missing reply, a stop asked
// for by the user, an error escaping the operation, and a switch whose echo did not
// come.

#include "link/Comm.h"
#include "service/core/EventLog.h"
#include "service/core/ToxicParams.h"
#include "service/core/ToxicZeroRule.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sdv {

struct TServiceHooks {
    // A line of the exchange log ("> MODBUS", "> Чтение блока №0", ...).
    std::function<void(const QString& line)> LogLine;
    // A message to the user; returns when it was seen.
    std::function<void(const QString& text)> Message;
    // The pause before a block request of the log download (ms); events run meanwhile.
    // Unset: the port's clock runs events for that long.
    std::function<void(int ms)> Pause;
    // True when the user asked to stop: the download asks for no further block and
    // the detector is sent back to Modbus. Unset: never.
    std::function<bool()> Stopped;
};

// ----- the line of the exchange
// The user's settings the port is given back with.
struct TUserLine {
    std::uint32_t BaudRate = 0;
    TStopBits StopBits = TStopBits::sbOne;
    TParity Parity = TParity::pNone;
};
TUserLine UserLineOf(const TComm& port);

// The service time-outs, then detach() (which takes the port from the master), then
// the service line settings. False with the error when the port refused the
// settings; the operation then finds no detector and says so.
bool EnterServiceLine(TComm& port, const std::function<void()>& detach, QString* error);
// Time-outs back to 0 and the user's settings, all three at once (a port that refuses
// one of them keeps none). False with the error when refused.
bool LeaveServiceLine(TComm& port, const TUserLine& user, QString* error);

// The port on the service line for as long as this lives: made, it remembers the
// user's settings and enters the service line (detach takes the port from the
// master); GiveBack, or the end of its life, leaves it again and calls attach.
class TServiceLine {
public:
    TServiceLine(TComm& port, std::function<void()> detach, std::function<void()> attach);
    ~TServiceLine();
    TServiceLine(const TServiceLine&) = delete;
    TServiceLine& operator=(const TServiceLine&) = delete;

    const TUserLine& User() const { return user_; }
    // Why the port refused the service settings, or the error a platform call
    // raised meanwhile (empty: it took them).
    const QString& EnterError() const { return enterError_; }
    // The user's settings back and attach (also when the port refuses the settings:
    // false with the error then). Once only; later calls do nothing.
    bool GiveBack(QString* error);

private:
    TComm& port_;
    std::function<void()> attach_;
    TUserLine user_;
    QString enterError_;
    bool given_ = false;
};

// ----- the operations (the port at the service settings, no data processor)
// "MODBUS\r" and its 3-byte reply; the "> MODBUS" line when it came. The queue is
// emptied before the command, and only three bytes followed by silence count as the
// reply: bytes still on their way from an earlier answer (a block's late tail) do
// not. A command not answered so is sent again, up to ModbusReturnAttempts times.
bool ReturnToModbus(TComm& port, QByteArray& buffer, const TServiceHooks& hooks);

// The four blocks of the event log into blocks, each after the pause, then the
// detector back to Modbus. 0 all blocks read; 2 a block missing (its message) or the
// user stopped; 1 the detector did not return to Modbus (its message).
int ReadEventLogBlocks(TComm& port, std::uint8_t address, TLogBlocks& blocks, QByteArray& buffer,
                       const TServiceHooks& hooks);
// The log erased, then the detector back to Modbus. 0 erased; 1 not acknowledged or
// not back in Modbus (with the message of each).
int EraseEventLogRecords(TComm& port, std::uint8_t address, QByteArray& buffer, const TServiceHooks& hooks);

// The toxic-sensor zero up to the acknowledgement of the written block. limits gives
// the decimals and bounds of the detector's gas (asked once the concentration has
// come); none: nothing is written. A reading the bounds refuse is not written
// either: ReadingRefused, with the message in *refusal.
using TToxicLimitsSource = std::function<std::optional<TToxicZeroLimits>()>;
TToxicZeroError WriteToxicZero(TComm& port, std::uint8_t address, const TToxicLimitsSource& limits,
                               TToxicParams& params, QByteArray& buffer, QString* refusal = nullptr);
// The whole zero with its messages and the return to Modbus; address < 0 stands for
// a detector that cannot be addressed (nothing is written to it). True when done.
// Every failure still sends the detector back to Modbus. error (when given): what
// stopped it (NoModbus when the detector did not come back; None when done).
bool RunToxicZero(TComm& port, int address, const TToxicLimitsSource& limits, TToxicParams& params,
                  QByteArray& buffer, const TServiceHooks& hooks, TToxicZeroError* error = nullptr);

// ----- the whole exchange
// The switch has a time-out of its own, and the detector is given a pause after its
// echo to enter the service mode.
inline constexpr int ServiceSwitchTimeoutMs = 1000;
inline constexpr int ServiceEntryPauseMs = 500;

// The operation on the service line, for a switch already echoed and waited for: an
// error escaping it sends "MODBUS\r" once more and passes on.
void RunOnServiceLine(TComm& port, const std::function<void()>& operation, const TServiceHooks& hooks);

}  // namespace sdv
