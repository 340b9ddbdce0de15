#pragma once
// The master's receiver: the frame detectors of the replies (sixteen per slave
// address, one for ASCII frames), only those of the request on the line
// listening; the received bytes not looked at yet; and, for the line monitor,
// the bytes that became no frame.

#include "link/Clock.h"
#include "link/LineMonitor.h"
#include "link/Modbus.h"
#include "link/ModbusDetectors.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace sdv::modbus {

// What the receiver asks of its master and tells it.
class IReceiverHost {
public:
    virtual ~IReceiverHost() = default;
    virtual void MonitorFrame(TFrameDir dir, const QByteArray& bytes, TFrameMark mark) = 0;
    // A detector completed a frame (RTU: with its CRC; ASCII: turned to bytes,
    // with its LRC).
    virtual void FrameFound(const std::uint8_t* frame, int len, bool withLrc) = 0;
    // An ASCII frame that is not hex.
    virtual void MalformedAscii() = 0;
};

class TModbusReceiver {
public:
    // listening: false once the master is switched off (the bytes left are then not
    // looked at); monitor: set while the line monitor listens (the bytes no frame takes
    // are kept). Both are read at every byte.
    TModbusReceiver(IClock& clock, IReceiverHost& host, const bool& listening,
                    const std::function<void(const TLineFrame&)>& monitor);

    // Creates the sixteen frame detectors of a slave address (once).
    void PrepareAddress(std::uint8_t addr);
    void PrepareAscii();
    // Only the detectors of the request on the line listen.
    void ListenFor(const TModbusPacket& request, bool ascii);

    // Offers the bytes of a chunk to the detectors, after the bytes still waiting.
    // The host's events run for each frame found and may feed another chunk, which
    // is then taken up right away.
    void Feed(const QByteArray& chunk);
    // The detectors start over; the bytes not looked at yet are dropped too by Clear.
    void Reset() { packets_.ResetAll(); }
    void Clear();

    int DetectorCount() const { return packets_.Count(); }
    std::size_t DetectorMemory() const { return packets_.MemoryUse(); }

    // The line monitor: the bytes no frame took go out as skipped bytes or as the
    // frames of other slaves or of the request that timed out last (SetLate).
    void FlushUnclaimed();
    void SetLate(std::uint8_t address, std::uint8_t func)
    {
        lateAddress_ = address;
        lateFunc_ = func;
    }

private:
    void ClaimFrame(int len);

    IClock& clock_;
    IReceiverHost& host_;
    const bool& listening_;
    const std::function<void(const TLineFrame&)>& monitor_;
    TDataPackets packets_;
    std::array<int, 256> firstDetector_{};  // first of the sixteen detectors of an address
    int packetAscii_ = -1;

    // Received bytes not fed yet. A chunk that arrives while an event of an
    // earlier one runs is fed right away, after the bytes still waiting.
    std::vector<std::uint8_t> rx_;
    std::size_t rxPos_ = 0;

    // Received bytes not yet part of a frame (only while the monitor listens), and
    // the slave and function of the request that timed out last.
    static constexpr qsizetype UnclaimedLimit = 1024;  // four of the longest frames
    QByteArray unclaimed_;
    int lateAddress_ = -1;
    int lateFunc_ = -1;
};

}  // namespace sdv::modbus
