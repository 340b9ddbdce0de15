#include "service/core/ServiceChannel.h"

#include "service/core/ServiceCommands.h"
#include "service/core/ServiceTexts.h"

#include <exception>
#include <utility>

namespace sdv {

namespace {

void LogLine(const TServiceHooks& hooks, const QString& line)
{
    if (hooks.LogLine)
        hooks.LogLine(line);
}

void Message(const TServiceHooks& hooks, const QString& text)
{
    if (hooks.Message)
        hooks.Message(text);
}

bool Stopped(const TServiceHooks& hooks) { return hooks.Stopped && hooks.Stopped(); }

// Empties the input queue until the line has been silent for quietMs (at most
// limitMs in all): what an earlier answer still had on its way is gone.
void DrainLine(TComm& port, int quietMs, int limitMs)
{
    IClock& clock = port.Clock();
    const qint64 end = clock.NowMs() + limitMs;
    do {
        port.ClearDeviceBuffers();
    } while (port.WaitForBytes(1, quietMs) && clock.NowMs() < end);
    port.ClearDeviceBuffers();
}

}  // namespace

TUserLine UserLineOf(const TComm& port) { return TUserLine{port.BaudRate(), port.StopBits(), port.Parity()}; }

bool EnterServiceLine(TComm& port, const std::function<void()>& detach, QString* error)
{
    port.SetTimeoutRead(ServicePortTimeoutMs);
    port.SetTimeoutWrite(ServicePortTimeoutMs);
    if (detach)
        detach();
    TLineSettings service = port.Settings();
    service.BaudRate = ServiceBaudRate;
    service.StopBits = ServiceStopBits;
    service.Parity = ServiceParity;
    return port.SetSettings(service, error);
}

bool LeaveServiceLine(TComm& port, const TUserLine& user, QString* error)
{
    port.SetTimeoutRead(NormalPortTimeoutMs);
    port.SetTimeoutWrite(NormalPortTimeoutMs);
    TLineSettings line = port.Settings();
    line.BaudRate = user.BaudRate;
    line.StopBits = user.StopBits;
    line.Parity = user.Parity;
    return port.SetSettings(line, error);
}

TServiceLine::TServiceLine(TComm& port, std::function<void()> detach, std::function<void()> attach)
    : port_(port), attach_(std::move(attach)), user_(UserLineOf(port))
{
    try {
        EnterServiceLine(port_, detach, &enterError_);
    } catch (const std::exception& e) {
        // a platform call that failed: the operation then finds no detector and says so
        enterError_ = QString::fromLocal8Bit(e.what());
    } catch (...) {
        QString ignored;
        GiveBack(&ignored);
        throw;
    }
}

TServiceLine::~TServiceLine()
{
    try {
        QString ignored;
        GiveBack(&ignored);
    } catch (...) {
        // as far as it got: nothing better is left to do here
    }
}

bool TServiceLine::GiveBack(QString* error)
{
    if (std::exchange(given_, true))
        return true;
    bool restored = false;
    try {
        restored = LeaveServiceLine(port_, user_, error);
    } catch (...) {
        if (attach_)
            attach_();
        throw;
    }
    if (attach_)
        attach_();
    return restored;
}

bool ReturnToModbus(TComm& port, QByteArray& buffer, const TServiceHooks& hooks)
{
    for (int attempt = 0; attempt < ModbusReturnAttempts && port.Active(); ++attempt) {
        // what is left of an earlier answer must not pass for this one
        if (attempt == 0)
            port.ClearDeviceBuffers();
        else
            DrainLine(port, ModbusQuietMs, ModbusDrainLimitMs);
        port.SendString(ModbusCommand());
        if (!port.WaitForBytes(ModbusReplyBytes, ModbusWaitMs))
            continue;
        if (port.WaitForBytes(ModbusReplyBytes + 1, ModbusQuietMs))
            continue;  // more than the reply: something else was still on its way
        LogLine(hooks, LogLineModbus());
        port.ReadAll(buffer);  // not examined
        return true;
    }
    return false;
}

int ReadEventLogBlocks(TComm& port, std::uint8_t address, TLogBlocks& blocks, QByteArray& buffer,
                       const TServiceHooks& hooks)
{
    bool allBlocks = true;
    for (int n = 0; n < LogBlockCount; ++n) {
        // a pause that lets the events go on
        if (hooks.Pause)
            hooks.Pause(LogBlockPauseMs);
        else
            port.Clock().RunFor(LogBlockPauseMs);
        if (Stopped(hooks)) {
            allBlocks = false;
            break;
        }

        LogLine(hooks, LogLineReadBlock(n));
        port.SendString(ReadLogCommand(address, n));
        bool got = port.WaitForBytes(ReadLogReplyBytes, ReadLogWaitMs);
        if (got) {
            port.ReadAll(buffer);
            // bytes beyond the block's 264 belong to no block and are dropped; the
            // exchange log says that the block may not be what the detector sent
            if (buffer.size() != ReadLogReplyBytes)
                LogLine(hooks, LogLineBlockLength(n, buffer.size()));
            got = blocks.StoreBlock(n, buffer);
        }
        if (!got) {
            Message(hooks, MsgReadLogBlockError(n));
            allBlocks = false;
            break;
        }
    }
    if (!ReturnToModbus(port, buffer, hooks)) {
        Message(hooks, MsgReadLogNoModbus());
        return 1;
    }
    return allBlocks ? 0 : 2;
}

int EraseEventLogRecords(TComm& port, std::uint8_t address, QByteArray& buffer, const TServiceHooks& hooks)
{
    const QByteArray command = EraseLogCommand(address);
    port.ClearDeviceBuffers();
    LogLine(hooks, LogLineErase());
    port.SendString(command);
    const bool acknowledged = port.WaitForBytes(EraseLogReplyBytes, EraseLogWaitMs);
    if (!acknowledged)
        Message(hooks, MsgEraseLogNoAck());
    port.ReadAll(buffer);  // whatever has come; not examined
    if (!ReturnToModbus(port, buffer, hooks)) {
        Message(hooks, MsgEraseLogNoModbus());
        return 1;
    }
    return acknowledged ? 0 : 1;
}

TToxicZeroError WriteToxicZero(TComm& port, std::uint8_t address, const TToxicLimitsSource& limits,
                               TToxicParams& params, QByteArray& buffer, QString* refusal)
{
    port.ClearDeviceBuffers();

    port.SendString(ReadToxicCommand());
    if (!port.WaitForBytes(ReadToxicReplyBytes, ReadToxicWaitMs))
        return TToxicZeroError::NoBlock;
    port.ReadAll(buffer);
    switch (TakeReadToxicReply(buffer, params).Status) {
    case TToxicReadStatus::Ok:
        break;
    case TToxicReadStatus::ShortReply:  // the port went away between the wait and the read
        return TToxicZeroError::NoBlock;
    case TToxicReadStatus::BadChecksum:
        return TToxicZeroError::BadChecksum;
    }

    port.SendString(ConcQueryCommand());
    if (!port.WaitForBytes(ConcReplyBytes, ConcWaitMs))
        return TToxicZeroError::NoConcentration;
    port.ReadAll(buffer);
    const TConcRead conc = ParseConcReply(buffer);
    if (conc.Status == TConcStatus::ShortReply)
        return TToxicZeroError::NoConcentration;
    const std::optional<TToxicZeroLimits> bounds = limits ? limits() : std::nullopt;
    if (!bounds)
        return TToxicZeroError::BadConcentration;
    // only a reading taken in clean air becomes the zero
    const QString refused = ToxicZeroRefusal(conc, *bounds);
    if (!refused.isEmpty()) {
        if (refusal)
            *refusal = refused;
        return TToxicZeroError::ReadingRefused;
    }

    ApplyToxicZero(params, conc.Value, bounds->Digits);
    buffer = BuildWriteToxicFrame(address, params);
    port.SendData(buffer.constData(), static_cast<int>(buffer.size()));
    if (!port.WaitForBytes(WriteToxicReplyBytes, WriteToxicWaitMs))
        return TToxicZeroError::NoWriteAck;
    port.ReadAll(buffer);  // counted, not examined
    return TToxicZeroError::None;
}

bool RunToxicZero(TComm& port, int address, const TToxicLimitsSource& limits, TToxicParams& params,
                  QByteArray& buffer, const TServiceHooks& hooks, TToxicZeroError* outcome)
{
    // (a detector without its node cannot be addressed: nothing is written to it)
    QString refusal;
    const TToxicZeroError error =
        address >= 0 ? WriteToxicZero(port, static_cast<std::uint8_t>(address), limits, params, buffer, &refusal)
                     : TToxicZeroError::BadConcentration;
    if (error != TToxicZeroError::None)
        Message(hooks, refusal.isEmpty() ? ToxicZeroMessage(error) : refusal);
    // also after a missing reply: nothing has been written then, or the write was not
    // acknowledged, and a detector that did switch is brought back
    if (!ReturnToModbus(port, buffer, hooks)) {
        Message(hooks, ToxicZeroMessage(TToxicZeroError::NoModbus));
        if (outcome)
            *outcome = TToxicZeroError::NoModbus;
        return false;
    }
    if (outcome)
        *outcome = error;
    return error == TToxicZeroError::None;
}

void RunOnServiceLine(TComm& port, const std::function<void()>& operation, const TServiceHooks& hooks)
{
    try {
        if (operation)
            operation();
    } catch (...) {
        // the operation may have left the detector in the service mode
        TServiceHooks quiet;
        quiet.LogLine = hooks.LogLine;
        QByteArray buffer;
        ReturnToModbus(port, buffer, quiet);
        throw;
    }
}

}  // namespace sdv
