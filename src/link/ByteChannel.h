#pragma once
// The one byte channel between the serial port component and the line: a real
// serial port in the program, an in-process simulated line in the tests.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace sdv {

enum class TParity : std::uint8_t { pNone = 0, pOdd = 1, pEven = 2, pMark = 3, pSpace = 4 };
enum class TStopBits : std::uint8_t { sbOne = 0, sbOneAndHalf = 1, sbTwo = 2 };

struct TLineSettings {
    std::uint32_t BaudRate = 19200;
    std::uint8_t ByteSize = 8;  // 4..8
    TParity Parity = TParity::pEven;
    TStopBits StopBits = TStopBits::sbOne;

    // Bits a byte takes on the line: start, data, parity, stop.
    int BitsPerByte() const;
    // Line time in microseconds of n bytes at these settings.
    std::int64_t LineTimeUs(std::int64_t n) const;

    bool operator==(const TLineSettings&) const = default;
};

class IByteChannel {
public:
    virtual ~IByteChannel() = default;

    // Opens the named port with the settings; on failure returns false and the
    // system's reason in *error.
    virtual bool Open(const QString& portName, const TLineSettings& settings, QString* error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // Applies settings to the open port at once. False (with the reason) when the
    // port refuses one; the port then keeps what it had.
    virtual bool Apply(const TLineSettings& settings, QString* error) = 0;

    // Read-interval and total write time-outs in ms (0 = none).
    virtual void SetTimeouts(int readMs, int writeMs) = 0;

    // Writes one block and flushes it. False when nothing could be written.
    virtual bool Write(const QByteArray& block) = 0;
    // Bytes waiting in the input queue.
    virtual qint64 BytesAvailable() const = 0;
    // Takes every byte of the input queue.
    virtual QByteArray ReadAll() = 0;
    // Discards the input and output queues.
    virtual void Clear() = 0;
    // The request whose bytes Write may still hold has ended (timed out, or dropped
    // by its owner): they must never reach the line. True when they were held
    // because the far end had not confirmed the line settings; the channel then
    // fails with that reason (OnFailure) instead of the request passing for one a
    // detector left unanswered. A channel that holds nothing: false.
    virtual bool DropHeld() { return false; }

    // Called (on the user-interface thread) when bytes arrived in the input queue.
    std::function<void()> OnReadyRead;
    // Called when the port failed under us (unplugged adapter and the like).
    std::function<void(const QString& reason)> OnFailure;
    // Called when bytes that Write held back (see IDataProcessor::DataSent) went out.
    std::function<void()> OnSent;
};

// Makes the channel for a port name: a real serial port, or a simulated line.
using ChannelFactory = std::function<std::unique_ptr<IByteChannel>(const QString& portName)>;

}  // namespace sdv
