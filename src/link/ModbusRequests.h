#pragma once
// The master's record of a request: its packet, where it stands on the line, its
// numbers and its time-out.

#include "link/Modbus.h"

#include <QtGlobal>

#include <cstdint>

namespace sdv::modbus {

// Where a queued request stands. Only a Sent head takes a reply; Answered and
// TimedOut mean its event is being raised (or its pause runs), Abandoned that its
// reply handler failed or it was taken back, and the time-out is to finish it.
enum class TPhase : std::uint8_t { Queued, Sent, Answered, TimedOut, Abandoned };

struct TRequest {
    TModbusPacket packet;
    TPhase phase = TPhase::Queued;
    std::uint64_t serial = 0;  // number of the transmission, 0 while not on the line
    qint64 sentAtMs = 0;       // when it went on the line
    std::uint64_t id = 0;      // the request's own number, given when it is queued
    int timeoutMs = 0;         // its own time-out; 0: the master's
};

}  // namespace sdv::modbus
