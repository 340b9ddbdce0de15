#pragma once
// The command line as the front end of an operation (operations/core/Operation.h):
// the exchange log's lines go to standard error at once; the messages are kept, so
// that the command tells them, each failure with its reason, once the operation has
// ended. A signal's stop request reaches the service mode's exchange.

#include "cli/CliCommands.h"
#include "cli/CliLink.h"
#include "operations/core/Operation.h"

#include <QStringList>

namespace sdv::cli {

class TCliHost final : public IOperationHost {
public:
    TCliHost(TCliLink& link, const TCliIo& io) : link_(link), io_(io) {}
    IClock& Clock() override { return link_.Clock(); }
    TModbus& Master() override { return link_.Master(); }
    TComm& Port() override { return link_.Port(); }
    void RequestSent() override {}
    void Status(const QString&) override {}
    void Progress(const QString&) override {}
    void Message(const QString& text) override
    {
        Messages << text;
        link_.Told(text);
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

    // What the operation said, in order.
    QStringList Messages;

private:
    TCliLink& link_;
    const TCliIo& io_;
};

}  // namespace sdv::cli
