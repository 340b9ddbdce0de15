#pragma once
// Inside TModbus: its settings, the queue of requests and its timers, the
// receiver, and the flow of a request (sent, answered or timed out, the next one).
// Only the master's own files include it.

#include "link/Modbus.h"
#include "link/ModbusQueue.h"
#include "link/ModbusReceiver.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace sdv {

struct TModbus::Impl final : modbus::IReceiverHost {
    Impl(TModbus& owner, IClock& c);

    TModbus& q;
    IClock& clock;
    IByteDevice* fDevice = nullptr;

    bool active = false;
    int timeout = 3000;
    int delayPoll = 0;
    int delayWrite = 0;
    bool ascii = false;
    std::uint8_t address = 10;
    bool ignoreRepeatFunc = false;

    modbus::TRequestQueue queue;
    modbus::TLineTimers timers;
    modbus::TModbusReceiver receiver;

    std::vector<std::uint8_t> listConnectedDevices;
    int speedCnt = 0;
    qint64 speedStopWatch = 0;
    int fSpeed = 0;
    std::uint64_t mediumEpoch = 0;

    modbus::TRequest* Head() const { return queue.Head(); }
    bool HeadIs(std::uint64_t serial, modbus::TPhase phase) const { return queue.HeadIs(serial, phase); }
    // The time-out of a request: its own, or the master's.
    int TimeoutOf(const modbus::TRequest* r) const { return r && r->timeoutMs > 0 ? r->timeoutMs : timeout; }

    // ----- the flow of requests (Modbus.cpp)
    std::uint64_t Enqueue(std::unique_ptr<modbus::TRequest> req, int timeoutMs = 0);
    void SendRequest();
    // Finishes the head request if it still is the transmission serial; sends the next.
    bool NextRequest(std::uint64_t serial);
    void PacketDetected(const std::uint8_t* frame, int len, bool withLrc);
    void ChunkDone(int rememberedTimeout, std::uint64_t epoch);
    void DoProcessing(const QByteArray& chunk);
    void DoAsyncTimeout();
    void MediumClosed();
    void SetActive(bool on);

    // ----- events and logs
    void Diagnostic(const QString& line);
    void Frame(TFrameDir dir, const QByteArray& bytes, TFrameMark mark);
    void DoFatalErrors(const QString& text);
    void DeviceState(std::uint8_t id, bool connected);
    void Connected(std::uint8_t id);
    void Disconnected(std::uint8_t id);
    void CountSpeed();

    // modbus::IReceiverHost
    void MonitorFrame(TFrameDir dir, const QByteArray& bytes, TFrameMark mark) override { Frame(dir, bytes, mark); }
    void FrameFound(const std::uint8_t* frame, int len, bool withLrc) override { PacketDetected(frame, len, withLrc); }
    void MalformedAscii() override { Diagnostic(QStringLiteral("Modbus: malformed ASCII frame ignored")); }
};

}  // namespace sdv
