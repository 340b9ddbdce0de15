#pragma once
// The gas test on the line: one operation that holds the line from its first read to
// its verdict and only reads. It reads registers 0..18 once (the gas, its unit, the
// range, the thresholds, the zero zone, what makes the test meaningless), then
// registers 4..6 again and again as fast as the line allows, each read a sample of
// the measurement (TGasTestAnalysis). The steps go to the status; the test ends with
// its verdict, or when stopped, the port lost, or the detector silent three times in
// a row.

#include "operations/core/Operation.h"
#include "device/RegisterMap.h"
#include "operations/core/gastest/GasTest.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace sdv {

// What the user asks of the test.
struct TGasTestRequest {
    double Applied = 0.0;  // in the detector's unit
    double TolerancePct = DefaultGasTolerancePct;
    int LimitS = DefaultGasTestLimitS;
};

class TGasTestOp final : public TOperation {
public:
    static constexpr int TimeoutMs = 1000;
    static constexpr int SilentReadsAllowed = 3;  // time-outs in a row that end the test
    static constexpr std::uint16_t FirstSampled = Reg::StateWord;
    static constexpr int SampledCount = 3;        // registers 4, 5, 6

    TGasTestOp(int address, const TGasTestRequest& request);

    // The warnings of the first read, before the test begins: true goes on (none
    // given: it goes on).
    std::function<bool(const QStringList& warnings)> ConfirmWarnings;
    // After every sample.
    std::function<void(const TGasTestOp&)> OnSample;
    // Once, however it ended (the measurement then complete or not).
    std::function<void(const TGasTestOp&, TLineEnd)> OnFinished;

    const TGasTestRequest& Request() const { return request_; }
    // What the first read gave (none before it came).
    const std::optional<TGasTestRead>& FirstRead() const { return read_; }
    const TRegisterSnapshot& FirstRegisters() const { return first_; }
    const QStringList& Warnings() const { return warnings_; }
    // The measurement (none until the first read gave its parameters).
    const TGasTestAnalysis* Analysis() const { return analysis_.get(); }
    // What the journal keeps of it (none when the test never began).
    std::optional<TGasTestRecord> Record() const;
    // Why the test did not begin (the parameters refused), else empty.
    const QString& Refusal() const { return refusal_; }

    void Start() override;
    void OnReply(std::uint64_t request, const TModbusPacket& reply, const TModbusRegisterList& registers) override;
    void OnTimeout(std::uint64_t request) override;
    void OnEnded(TLineEnd why) override;

private:
    void Begin(const TRegisterSnapshot& registers);
    void Sample(const TModbusRegisterList& registers);
    void Next();

    TGasTestRequest request_;
    std::optional<TGasTestRead> read_;
    TRegisterSnapshot first_{};
    QStringList warnings_;
    std::unique_ptr<TGasTestAnalysis> analysis_;
    QString refusal_;
    qint64 startMs_ = 0;
    int silent_ = 0;
    std::optional<TGasStep> told_;
};

}  // namespace sdv
