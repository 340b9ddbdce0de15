// The main window's handlers of the Modbus master's events: every reply and every
// time-out is counted and logged, then handed to the operation whose request it
// answers (by the request's number), and to no other. A reply or time-out of a request
// that no running operation waits for (the master's report after the last reply, a
// request taken back when its operation ended) changes nothing.

#include "app/UnitMain.h"
#include "app/widgets/ExchangeLogView.h"
#include "link/ReplyLog.h"

namespace sdv {

namespace {

const QString TimeoutEntry = QStringLiteral("Timeout!");

void AppendLog(TExchangeLogView* log, const QString& entry) { log->appendPlainText(LogLines(entry)); }

}  // namespace

void TFormMain::ModbusModbusReply(TModbus* sender, const TModbusPacket& Reply, const TModbusRegisterList& Registers,
                                  const TModbusCoilList&)
{
    ++RxCount;
    SetStatusText(2, QStringLiteral("Rx: ") + QString::number(RxCount));
    const std::uint64_t request = sender ? sender->EventRequest() : 0;

    if (Reply.IsException()) {
        AppendLog(Log, ExceptionLogText(Reply));
    } else if (Registers.Count() > 0) {
        TRegisterSnapshot snapshot{};
        const QString dump = RegisterDump(Reply.Address(), Reply.Func(), Registers, snapshot);
        if (!dump.isEmpty())
            AppendLog(Log, dump);
    }
    Line.Reply(request, Reply, Registers);
}

void TFormMain::ModbusTimeout(TModbus* sender)
{
    const std::uint64_t request = sender ? sender->EventRequest() : 0;
    const TOperation* op = Line.Current();
    if (!op || !op->Owns(request))
        return;
    // During a scan or the search for the line's settings an address that does not
    // answer is normal.
    const bool scan = op->Kind() == TLineOp::Scan || op->Kind() == TLineOp::Discover;
    if (!scan) {
        AppendLog(Log, TimeoutEntry);
        SetStatusText(3, QString());
        MarkPanelStale();
    }
    Line.Timeout(request);
}

}  // namespace sdv
