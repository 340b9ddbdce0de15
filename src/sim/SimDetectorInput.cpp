// How the detector hears the line: the bytes the master sent with their times and
// settings, garbage when they are not the settings it listens at, nothing while it
// switches into the service mode or is busy sending, Modbus frames ended by their
// length or by the silence after them, and whole service-mode commands.
#include "sim/SimDetector.h"

#include "sim/SimDetectorParts.h"

#include <algorithm>
#include <utility>

namespace sdv {

using simdetector::PushCapped;

namespace {

constexpr qsizetype kMaxModbusFrame = 256;   // longer input is garbage
constexpr qsizetype kMaxServiceText = 4096;

// Silence that ends a frame: 3.5 characters, 1.75 ms above 19200 baud.
std::int64_t SilenceUs(const TLineSettings& line)
{
    return line.BaudRate > 19200 ? 1750 : (line.LineTimeUs(7) + 1) / 2;
}

void Answer(std::vector<SimReply>& out, QByteArray reply, std::int64_t endUs, const TLineSettings& at, bool modbus)
{
    if (!reply.isEmpty())
        out.push_back(SimReply{std::move(reply), endUs, at, modbus});
}

}  // namespace

std::vector<SimReply> SimDetector::Receive(const QByteArray& bytes, std::int64_t startUs, const TLineSettings& line,
                                           bool parityOnLine)
{
    std::vector<SimReply> out;
    if (!rx_.isEmpty() && startUs - rxEndUs_ > SilenceUs(line))
        rx_.clear();  // the silence ended whatever came before

    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const std::int64_t endUs = startUs + line.LineTimeUs(i + 1);
        if (endUs <= deafUntilUs_) {
            // switching into the service mode, or busy sending: nothing is heard
            rx_.clear();
            serviceRx_.clear();
            continue;
        }
        const TLineSettings listening = ListeningLine();
        if (!SimSameLine(listening, line, parityOnLine)) {
            // Framing errors and wrong bits: nothing the detector can use.
            rx_.clear();
            serviceRx_.clear();
            continue;
        }
        if (serviceMode_)
            HearServiceByte(bytes[i], endUs, listening, out);
        else
            HearModbusByte(bytes[i], endUs, listening, out);
    }
    const std::int64_t endUs = startUs + line.LineTimeUs(bytes.size());
    if (!rx_.isEmpty() && RequestLength(rx_) < 0) {
        // A function of no known length: the silence after the block ends it.
        const QByteArray frame = rx_;
        rx_.clear();
        const TLineSettings listening = ListeningLine();
        Answer(out, HandleFrame(frame), endUs, listening, true);
    }
    rxEndUs_ = endUs;
    return out;
}

void SimDetector::HearModbusByte(char byte, std::int64_t endUs, const TLineSettings& listening,
                                 std::vector<SimReply>& out)
{
    rx_.append(byte);
    const int len = RequestLength(rx_);
    if (len > 0 && rx_.size() >= len) {
        const QByteArray frame = rx_;
        rx_.clear();
        if (!GasSchedule.Empty())
            SetTime(endUs);
        Answer(out, HandleFrame(frame), endUs, listening, true);
        if (std::exchange(switchTaken_, false))
            deafUntilUs_ = endUs + std::max<std::int64_t>(0, ServiceFaults.SwitchDelayUs);
    } else if (rx_.size() > kMaxModbusFrame) {
        rx_.clear();
    }
}

void SimDetector::HearServiceByte(char byte, std::int64_t endUs, const TLineSettings& listening,
                                  std::vector<SimReply>& out)
{
    serviceRx_.append(byte);
    for (;;) {
        const qsizetype len = ServiceFrameLength(serviceRx_);
        if (len <= 0 || len > serviceRx_.size())
            break;
        const QByteArray command = serviceRx_.left(len);
        serviceRx_.remove(0, len);
        if (!AnswerServiceCommand(command, endUs, listening, out)) {
            serviceRx_.clear();
            break;  // the rest of what came is not heard
        }
        if (!serviceMode_)
            break;
    }
    if (!serviceMode_ && !serviceRx_.isEmpty())
        serviceRx_.clear();
    if (serviceRx_.size() > kMaxServiceText)
        serviceRx_.clear();
}

bool SimDetector::AnswerServiceCommand(const QByteArray& command, std::int64_t endUs, const TLineSettings& listening,
                                       std::vector<SimReply>& out)
{
    PushCapped(serviceCommands_, command);
    ServiceReplyDelayUs = 0;
    ServiceReplyTail.clear();
    QByteArray reply = ServiceCommand(command);
    const std::int64_t readyUs = endUs + std::max<std::int64_t>(0, std::exchange(ServiceReplyDelayUs, 0));
    const std::int64_t headUs = listening.LineTimeUs(reply.size());
    Answer(out, std::move(reply), readyUs, listening, false);
    if (ServiceReplyTail.isEmpty())
        return true;
    // The tail goes out after the head; until its last byte has left, the detector
    // hears nothing.
    const std::int64_t tailReadyUs = readyUs + headUs + std::max<std::int64_t>(0, std::exchange(ServiceTailDelayUs, 0));
    const std::int64_t tailSentUs = tailReadyUs + std::max<std::int64_t>(0, Faults.TurnaroundUs)
                                    + std::max<std::int64_t>(0, Faults.DelayUs)
                                    + listening.LineTimeUs(ServiceReplyTail.size());
    deafUntilUs_ = std::max(deafUntilUs_, tailSentUs);
    Answer(out, std::exchange(ServiceReplyTail, QByteArray()), tailReadyUs, listening, false);
    return false;
}

}  // namespace sdv
