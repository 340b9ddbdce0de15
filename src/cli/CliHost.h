#pragma once
// The command line as the front end of an operation (operations/core/Operation.h):
// the exchange log's lines go to standard error at once; the messages are kept, so
// that the command tells them, each failure with its reason, once the operation has
// ended. A signal's stop request reaches the service mode's exchange. What the
// operation found (the scan's detectors, the registers read, its status) goes to the
// command through the hooks it sets.

#include "cli/CliCommands.h"
#include "cli/CliLink.h"
#include "operations/core/Operation.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace sdv::cli {

class TCliHost final : public IOperationHost {
public:
    TCliHost(TCliLink& link, const TCliIo& io) : link_(link), io_(io) {}
    IClock& Clock() override { return link_.Clock(); }
    TModbus& Master() override { return link_.Master(); }
    TComm& Port() override { return link_.Port(); }
    void RequestSent() override {}
    void Status(const QString& text) override
    {
        if (OnStatus)
            OnStatus(text);
    }
    void Progress(const QString&) override {}
    void Message(const QString& text) override
    {
        Messages << text;
        link_.Told(text);
    }
    void RequestFailed(const TRequestFailure& failure, const QString& text) override
    {
        if (OnRequestFailed)
            OnRequestFailed(failure);
        // the first failure told with a message (else the first)
        if (!FailureTold || (FailureTold->Message < 0 && !text.isEmpty()))
            FailureTold = TToldFailure{failure, text.isEmpty() ? -1 : Messages.size()};
        if (!text.isEmpty())
            Message(text);
    }
    void LogLine(const QString& line) override { io_.Err(line); }
    void Failure(const QString& text) override
    {
        Messages << text;
        link_.Told(text);
    }
    bool PauseReading() override { return false; }
    void ResumeReading() override {}
    bool StopAsked() override { return Stopped(); }
    void Found(int address, std::int32_t serial) override
    {
        if (OnFound)
            OnFound(address, serial);
    }
    void RegistersCame(int, int address, const TRegisterSnapshot& registers, int first, int last) override
    {
        if (OnRegisters)
            OnRegisters(address, registers, first, last);
    }

    // What the operation said, in order.
    QStringList Messages;
    // The request of the operation that failed, the first told with a message (else
    // the first), and that message's place in Messages (-1: none).
    struct TToldFailure {
        TRequestFailure What;
        qsizetype Message = -1;
    };
    std::optional<TToldFailure> FailureTold;

    std::function<void(const QString& text)> OnStatus;
    std::function<void(const TRequestFailure& failure)> OnRequestFailed;
    std::function<void(int address, std::int32_t serial)> OnFound;
    std::function<void(int address, const TRegisterSnapshot& registers, int first, int last)> OnRegisters;

private:
    TCliLink& link_;
    const TCliIo& io_;
};

}  // namespace sdv::cli
