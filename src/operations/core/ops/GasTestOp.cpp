/*
 * Runs the gas test as a chain of reads in which each answer leads to the next request. Start asks
 * for the whole register set; OnReply hands that first answer to Begin and the later ones to
 * Sample, telling them apart by whether read_ is set. Both feed analysis_, whose step in Sample
 * decides between another Next and the verdict. OnEnded clears the status and reports the end,
 * whatever the reason.
 */
#include "operations/core/ops/GasTestOp.h"

#include "device/RegisterMap.h"
#include "operations/core/OperationTexts.h"

namespace sdv {

TGasTestOp::TGasTestOp(int address, const TGasTestRequest& request)
    : TOperation(TLineOp::GasTest, address), request_(request)
{
    MutableReport().Action = TJournalAction::GasTest;
}

std::optional<TGasTestRecord> TGasTestOp::Record() const
{
    // analysis_ exists only once Begin has accepted the parameters, so a test refused before that
    // leaves no record.
    if (!analysis_)
        return std::nullopt;
    return TGasTestRecord{analysis_->Params(), analysis_->Result(), warnings_, analysis_->Samples()};
}

void TGasTestOp::Start()
{
    startMs_ = Host().Clock().NowMs();
    SendRead(Reg::LineSettings, RegisterCount, TimeoutMs);
}

void TGasTestOp::OnReply(std::uint64_t, const TModbusPacket& reply, const TModbusRegisterList& registers)
{
    if (reply.IsException()) {
        Host().RequestFailed(RefusalOf(reply), WriteText::WriteRefused);
        MutableReport().Messages << WriteText::WriteRefused;
        MutableReport().Outcome = TOperationOutcome::RefusedByDetector;
        Finish(TLineEnd::Refused);
        return;
    }
    // An answer breaks the run of time-outs: two silent reads, an answer and two more silent reads
    // do not end the test.
    silent_ = 0;
    if (!read_) {
        TRegisterSnapshot snapshot{};
        Snapshot(registers, snapshot);
        Begin(snapshot);
        return;
    }
    Sample(registers);
}

void TGasTestOp::Begin(const TRegisterSnapshot& registers)
{
    first_ = registers;
    read_ = GasTestReadOf(Address(), registers);
    TDetectorId id;
    id.Line = Host().Port().Port();
    id.Address = Address();
    id.Serial = SerialFromRegisters(registers[Reg::SerialHigh], registers[Reg::SerialLow]);
    SetDetector(id);
    const std::optional<TGasTestParams> params =
        GasTestParamsOf(*read_, request_.Applied, request_.TolerancePct, request_.LimitS, &refusal_);
    if (!params) {
        Host().Message(refusal_);
        MutableReport().Messages << refusal_;
        MutableReport().Outcome = TOperationOutcome::RefusedByProgram;
        Finish(TLineEnd::Failed);
        return;
    }
    warnings_ = GasTestWarnings(read_->StateWord, read_->FaultWord);
    if (!warnings_.isEmpty()) {
        MutableReport().Messages << GasTestText::WarningsIntro + QLatin1Char(' ') + warnings_.join(QStringLiteral(", "));
        if (ConfirmWarnings && !ConfirmWarnings(warnings_)) {
            MutableReport().Outcome = TOperationOutcome::RefusedByProgram;
            Finish(TLineEnd::Stopped);
            return;
        }
        if (!Running())
            return;
    }
    analysis_ = std::make_unique<TGasTestAnalysis>(*params);
    // The first read covers the sampled registers too, so it counts as a sample, timed from Start.
    TGasSample first{Host().Clock().NowMs() - startMs_, read_->Value, registers[Reg::StateWord]};
    analysis_->Add(first);
    told_ = analysis_->Step();
    Host().Status(GasStepText(*told_));
    if (OnSample)
        OnSample(*this);
    Next();
}

void TGasTestOp::Sample(const TModbusRegisterList& registers)
{
    // Only registers 4 to 6 are read again; the rest come from the first read, so that
    // GasTestReadOf has a full set to decode.
    TRegisterSnapshot snapshot = first_;
    Snapshot(registers, snapshot);
    const TGasTestRead now = GasTestReadOf(Address(), snapshot);
    const TGasStep step = analysis_->Add({Host().Clock().NowMs() - startMs_, now.Value, now.StateWord});
    // The status is written only when the step changes, not at every sample; Done is left to the
    // verdict.
    if (step != told_) {
        told_ = step;
        if (step != TGasStep::Done)
            Host().Status(GasStepText(step));
    }
    if (OnSample)
        OnSample(*this);
    if (!Running())
        return;
    if (step == TGasStep::Done) {
        const QString verdict = GasVerdictText(analysis_->Result());
        MutableReport().Messages << verdict;
        MutableReport().Outcome = TOperationOutcome::Done;
        Finish(TLineEnd::Done);
        return;
    }
    Next();
}

void TGasTestOp::Next()
{
    SendRead(FirstSampled, SampledCount, TimeoutMs);
}

void TGasTestOp::OnTimeout(std::uint64_t)
{
    // With the limit at 3, the first and second time-outs in a row read again and the third ends
    // the test; a silent first read ends it at once.
    if (!read_ || ++silent_ >= SilentReadsAllowed) {
        Finish(TLineEnd::TimedOut);
        return;
    }
    Next();
}

void TGasTestOp::OnEnded(TLineEnd why)
{
    Host().Status(QString());
    if (why != TLineEnd::Done && MutableReport().Outcome == TOperationOutcome::Failed && analysis_)
        MutableReport().Messages << GasTestText::Interrupted;
    if (OnFinished)
        OnFinished(*this, why);
}

}  // namespace sdv
