#pragma once
// PtyLine: serves a SimBus on a new pseudo-terminal. A program opens SlavePath()
// as its serial port; what it writes is read from the master side while the Qt
// event loop runs, and the detectors' replies are written back after their line
// time on the given clock (real time: QtClock). The line settings are the ones
// the program set on the slave (termios). What is on its way to a program that
// closes the slave side is dropped with it, as on a line whose master has gone. A pseudo-terminal carries no parity, so
// parity is not compared; baud rate, data bits and stop bits are. Linux only (PtyLine_posix.cpp):
// on Windows (PtyLine_win.cpp) the line never opens and says why.

#include "link/ByteChannel.h"
#include "link/Clock.h"
#include "sim/SimBus.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QSocketNotifier;

namespace sdv {

class PtyLine {
public:
    // On a bus of its own: add the detectors with Bus().Add(...).
    explicit PtyLine(IClock& clock);
    // On a bus that outlives the line.
    PtyLine(IClock& clock, SimBus& bus);
    ~PtyLine();
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;

    // False when no pseudo-terminal could be made (ErrorString says why) or after Close.
    bool IsOpen() const { return masterFd_ >= 0; }
    QString ErrorString() const { return error_; }
    // The path a program opens (/dev/pts/N).
    QString SlavePath() const { return slavePath_; }
    SimBus& Bus() const { return *bus_; }

    // The settings the program has set on the slave side.
    TLineSettings Settings() const;
    // Bytes read from the program so far (the latest 64 KiB).
    QByteArray Received() const { return received_; }

    // Ends the line as an unplugged adapter would: the program's reads and
    // writes fail from now on.
    void Close();

private:
    PtyLine(IClock& clock, SimBus* bus);
    void Open();
    void ReadMaster();
    void Deliver(const SimChunk& chunk);
    void WatchClients();
    void ClientsChanged();

    IClock& clock_;
    std::unique_ptr<SimBus> ownBus_;
    SimBus* bus_;
    SimDelivery delivery_;
    int masterFd_ = -1;
    int slaveFd_ = -1;  // held open so that the master side never sees a hang-up between program runs
    QString slavePath_;
    QString error_;
    std::unique_ptr<QSocketNotifier> notifier_;
    // A program that closes the slave side: what was on its way to it is dropped, so
    // that the next program does not read it as the answer to its own request.
    int watchFd_ = -1;
    std::unique_ptr<QSocketNotifier> watch_;
    TimerId retry_ = 0;
    QByteArray received_;
    std::uint64_t listener_ = 0;  // on the bus while open: what another master sends
};

}  // namespace sdv
