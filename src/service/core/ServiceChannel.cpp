#include "service/core/ServiceChannel.h"

#include "service/core/ServiceCommands.h"
#include "service/core/ServiceTexts.h"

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

bool ReturnToModbus(TComm& port, QByteArray& buffer, const TServiceHooks& hooks)
{
    port.SendString(ModbusCommand());
    if (!port.WaitForBytes(ModbusReplyBytes, ModbusWaitMs))
        return false;
    LogLine(hooks, LogLineModbus());
    port.ReadAll(buffer);  // not examined
    return true;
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
            // bytes beyond the block's 264 belong to no block and are dropped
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

TToxicZeroError WriteToxicZero(TComm& port, std::uint8_t address, const std::function<std::optional<int>()>& digits,
                               TToxicParams& params, QByteArray& buffer)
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
    const std::optional<int> gasDigits = digits ? digits() : std::nullopt;
    if (conc.Status != TConcStatus::Ok || !gasDigits)
        return TToxicZeroError::BadConcentration;

    ApplyToxicZero(params, conc.Value, *gasDigits);
    buffer = BuildWriteToxicFrame(address, params);
    port.SendData(buffer.constData(), static_cast<int>(buffer.size()));
    if (!port.WaitForBytes(WriteToxicReplyBytes, WriteToxicWaitMs))
        return TToxicZeroError::NoWriteAck;
    port.ReadAll(buffer);  // counted, not examined
    return TToxicZeroError::None;
}

bool RunToxicZero(TComm& port, int address, const std::function<std::optional<int>()>& digits,
                  TToxicParams& params, QByteArray& buffer, const TServiceHooks& hooks)
{
    // (a detector without its node cannot be addressed: nothing is written to it)
    const TToxicZeroError error = address >= 0
                                      ? WriteToxicZero(port, static_cast<std::uint8_t>(address), digits, params, buffer)
                                      : TToxicZeroError::BadConcentration;
    if (error != TToxicZeroError::None) {
        Message(hooks, ToxicZeroMessage(error));
        if (!ToxicZeroReturnsToModbus(error))
            return false;  // the detector may still be busy in the service mode
    }
    if (!ReturnToModbus(port, buffer, hooks)) {
        Message(hooks, ToxicZeroMessage(TToxicZeroError::NoModbus));
        return false;
    }
    return error == TToxicZeroError::None;
}

}  // namespace sdv
