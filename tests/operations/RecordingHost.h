#pragma once
// A front end of the test's own for the operation objects (no window): it writes down
// what the operations ask of it.

#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/core/LineOwner.h"
#include "operations/core/Operation.h"
#include "sim/SimLine.h"

#include <QStringList>

#include <utility>
#include <vector>

namespace sdv::test {

// A front end that writes down what the operations ask of it.
class FakeHost final : public IOperationHost {
public:
    FakeHost(IClock& clock, TModbus& master, TComm& port) : clock_(clock), master_(master), port_(port) {}
    IClock& Clock() override { return clock_; }
    TModbus& Master() override { return master_; }
    TComm& Port() override { return port_; }
    void RequestSent() override { ++Sent; }
    void Status(const QString& text) override { Statuses << text; }
    void Progress(const QString& text) override { Progressing = !text.isEmpty(); }
    void Message(const QString& text) override
    {
        Messages << text;
        BaudAtMessage.push_back(port_.Settings().BaudRate);
        if (Told)
            Told->Told(text);
    }
    void RequestFailed(const TRequestFailure& failure, const QString& text) override
    {
        RequestFailures.push_back({failure.Kind, failure.Address, text});
        IOperationHost::RequestFailed(failure, text);
    }
    void LogLine(const QString& line) override { Log << line; }
    void Failure(const QString& text) override { Failures << text; }
    bool PauseReading() override
    {
        const bool was = Reading;
        Reading = false;
        return was;
    }
    void ResumeReading() override { Reading = true; }
    void Found(int address, std::int32_t serial) override { FoundList.emplace_back(address, serial); }
    void RegistersCame(int func, int address, const TRegisterSnapshot& registers, int first, int last) override
    {
        Came.push_back({func, address, first, last});
        Last = registers;
    }
    void ReadAgain(int address) override { ReadAgainOf.push_back(address); }

    // The line told of each message, as a front end tells it (null: none).
    TLineOwner* Told = nullptr;
    int Sent = 0;
    QStringList Statuses, Messages, Log, Failures;
    std::vector<std::uint32_t> BaudAtMessage;
    bool Progressing = false;
    bool Reading = false;
    std::vector<std::pair<int, std::int32_t>> FoundList;
    struct TCame {
        int Func, Address, First, Last;
    };
    std::vector<TCame> Came;
    TRegisterSnapshot Last{};
    std::vector<int> ReadAgainOf;
    // Each failed request as the operation told it: its kind, address and message.
    struct TFailed {
        TRequestFailure::TKind Kind;
        int Address;
        QString Text;
        bool operator==(const TFailed&) const = default;
    };
    std::vector<TFailed> RequestFailures;

private:
    IClock& clock_;
    TModbus& master_;
    TComm& port_;
};

// The line the operation objects run on: the simulated port COM1 with its bus, the
// master bound to it, the recording front end and the line's owner, whose ends are
// written down.
struct OperationLine {
    OperationLine()
    {
        port.SetPort(QStringLiteral("COM1"));
        port.SetActive(true);
        port.SetDataProcessor(&master);
        master.SetDevice(&port);
        master.SetTimeout(500);
        master.SetDelayWrite(5);
        master.SetActive(true);
        line.SetHost(&host);
        line.Route(master);
        line.OnEnd = [this](const TLineEnded& e) { ends.push_back(e); };
    }
    ~OperationLine()
    {
        line.Drop(TLineEnd::Closed);
        master.OnModbusReply = nullptr;
        master.OnTimeout = nullptr;
        port.SetDataProcessor(nullptr);
        master.SetDevice(nullptr);
    }
    OperationLine(const OperationLine&) = delete;
    OperationLine& operator=(const OperationLine&) = delete;

    VirtualClock clock;
    SimPorts ports{clock};
    SimBus& bus = ports.Add(QStringLiteral("COM1"));
    TComm port{clock, ports.Factory()};
    TModbus master{clock};
    FakeHost host{clock, master, port};
    TLineOwner line;
    std::vector<TLineEnded> ends;
};

}  // namespace sdv::test
