// The detector's plain-text service mode: where one command ends in what it
// heard, and its answers to "MODBUS", "RDTOXIC", "CONC?", the "WRTOXIC" frame and
// the event log's read and erase, each with the faults of SimServiceFaults.
#include "sim/SimDetector.h"

#include "service/core/ServiceCommands.h"

#include <algorithm>
#include <optional>

namespace sdv {

qsizetype SimDetector::ServiceFrameLength(const QByteArray& pending) const
{
    // "#", two address characters, "WRTOXIC": a frame of fixed length whose data may
    // hold any byte, carriage returns included.
    constexpr qsizetype NameEnd = 3 + 7;
    if (pending.size() >= NameEnd && pending[0] == '#' && pending.sliced(3, 7) == "WRTOXIC")
        return WriteToxicFrameBytes;
    const qsizetype cr = pending.indexOf('\r');
    return cr < 0 ? 0 : cr + 1;
}

QByteArray SimDetector::ServiceCommand(const QByteArray& command)
{
    const SimServiceFaults& f = ServiceFaults;
    if (command == ModbusCommand()) {
        if (f.ModbusSilent)
            return {};
        if (ServiceFaults.ModbusIgnored > 0) {
            --ServiceFaults.ModbusIgnored;
            return {};
        }
        LeaveServiceMode();
        return ModbusReturnReply();
    }
    if (command == ReadToxicCommand()) {
        if (f.ToxicReadSilent)
            return {};
        TToxicParams sent = toxic_;
        if (f.BadToxicChecksum)
            sent.Checksum = static_cast<std::uint16_t>(sent.Checksum ^ 0x0101);
        return BuildReadToxicReply(sent);
    }
    if (command == ConcQueryCommand()) {
        if (f.ConcSilent)
            return {};
        QByteArray reply = BuildConcReply(Reading());
        if (reply.isEmpty())
            reply = BuildConcReply(99999);  // the sensor is off its scale
        if (!f.ConcText.isEmpty()) {
            QByteArray text = f.ConcText.left(ConcTextBytes);
            text.append(ConcTextBytes - text.size(), '\0');
            reply.replace(ConcTextOffset, ConcTextBytes, text);
        }
        return reply;
    }
    if (command.size() == WriteToxicFrameBytes) {
        const std::optional<TWriteToxicFrame> frame = ParseWriteToxicFrame(command);
        if (!frame || frame->Address != Address() || f.WriteToxicSilent)
            return {};
        if (!frame->ChecksumOk)
            return WriteToxicRefusal();
        toxic_ = frame->Params;
        ++toxicWrites_;
        return WriteToxicReply();
    }
    if (const std::optional<TReadLogRequest> read = ParseReadLogCommand(command)) {
        if (read->Address != Address() || read->Block < 0 || read->Block >= LogBlockCount
            || read->Block == f.SilentBlock)
            return {};
        QByteArray block = LogBlocks().BlockBytes(read->Block).toByteArray();
        if (read->Block == f.ShortBlock)
            block.truncate(std::clamp(f.ShortBlockBytes, 0, LogBlockSize - 1));
        if (read->Block == f.LateTailBlock) {
            ServiceReplyTail = block.sliced(block.size() / 2);
            ServiceTailDelayUs = f.LateTailUs;
            block.truncate(block.size() / 2);
        }
        return block;
    }
    if (const std::optional<std::uint8_t> erase = ParseEraseLogCommand(command)) {
        if (*erase != Address() || f.EraseSilent)
            return {};
        eventLog_.clear();
        ServiceReplyDelayUs = f.EraseAckDelayUs;
        return EraseLogReply();
    }
    return {};  // unknown text is ignored
}

}  // namespace sdv
