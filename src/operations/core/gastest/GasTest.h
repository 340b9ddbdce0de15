#pragma once
// The gas test: test gas of a known concentration is applied to a detector and its
// response measured from its readings alone: the reading before the gas, when the
// rise began, T50 and T90 (to 50 % and 90 % of the stable reading), the stable
// reading and its deviation from the gas applied, when threshold 1 and threshold 2
// were first seen set, the recovery once the gas is taken away (T10, back below
// threshold 1 and within the zero zone), and the verdict with its reasons.
//
// TGasTestAnalysis works on plain samples (time, concentration, register 4) and the
// test's parameters, one sample at a time as they come, so that the operation that
// reads the detector, a test and a replay of a recorded curve all judge alike.

#include "link/Bytes.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

// One read of the detector during the test.
struct TGasSample {
    std::int64_t TimeMs = 0;     // on the test's clock
    double Value = 0.0;          // the concentration as the detector shows it
    std::uint16_t StateWord = 0; // register 4 (bits 1 and 2: threshold 1 and 2)
};

struct TGasTestParams {
    double Applied = 0.0;        // the test gas, in the detector's unit
    QString Unit;                // that unit ("%НКПР", ...)
    int Decimals = 1;            // of the reading
    double TolerancePct = 20.0;  // of the applied value, either way
    int LimitS = 120;            // for each of: the gas to come, the reading to settle, the recovery
    double Threshold1 = 0.0;
    double Threshold2 = 0.0;
    bool Threshold1Below = false;  // oxygen: threshold 1 is an alarm below it
    double ZeroZone = 0.0;
};

inline constexpr double DefaultGasTolerancePct = 20.0;
inline constexpr int DefaultGasTestLimitS = 120;

// The steps, as the status says them.
enum class TGasStep : std::uint8_t { WaitingForGas, Rising, Stable, RemoveGas, Recovering, Done };

enum class TGasFailure : std::uint8_t { OutOfTolerance, Alarm1NotSeen, Alarm2NotSeen, NoResponse, NoRecovery };

struct TGasTestResult {
    std::optional<double> Before;       // the reading before the gas
    std::optional<double> RiseStartS;   // since the first read
    std::optional<double> T50S;         // since the rise began
    std::optional<double> T90S;
    std::optional<double> Stable;
    std::optional<double> DeviationPct; // (stable - applied) / applied × 100
    std::optional<double> Alarm1S;      // threshold 1 first seen set, since the rise began
    std::optional<double> Alarm2S;
    bool Alarm1Expected = false;        // the gas applied is past threshold 1
    bool Alarm2Expected = false;
    std::optional<double> FallStartS;   // since the first read
    std::optional<double> T10S;         // since the fall began: back to 10 % of the rise
    std::optional<double> RecoveredS;   // since the fall began: below threshold 1, in the zero zone, alarms off
    std::vector<TGasFailure> Failures;
    bool Complete = false;              // the test ran to its verdict

    bool Passed() const { return Complete && Failures.empty(); }
};

namespace GasTestText {
inline const QString Title = QStringLiteral("Проверка газом");
inline const QString Passed = QStringLiteral("Годен");
inline const QString Failed = QStringLiteral("Не годен");
inline const QString Interrupted = QStringLiteral("Проверка газом прервана");
// The steps.
inline const QString WaitingForGas = QStringLiteral("Проверка газом: подайте газ");
inline const QString Rising = QStringLiteral("Проверка газом: показания растут");
inline const QString Stable = QStringLiteral("Проверка газом: показания установились");
inline const QString RemoveGas = QStringLiteral("Снимите газ");
inline const QString Recovering = QStringLiteral("Проверка газом: восстановление");
// The reasons of "Не годен".
inline const QString OutOfTolerance = QStringLiteral("показания вне допуска");
inline const QString Alarm1NotSeen = QStringLiteral("порог №1 не сработал");
inline const QString Alarm2NotSeen = QStringLiteral("порог №2 не сработал");
inline const QString NoResponse = QStringLiteral("нет отклика за отведённое время");
inline const QString NoRecovery = QStringLiteral("нет восстановления за отведённое время");
// What makes the test meaningless, told before it begins.
inline const QString WarnFault = QStringLiteral("детектор неисправен");
inline const QString WarnWarmUp = QStringLiteral("детектор прогревается");
inline const QString WarnCurrentSetup = QStringLiteral("детектор в режиме установки токового выхода");
inline const QString WarnSpecial = QStringLiteral("детектор в специальном режиме");
inline const QString WarnRelay1 = QStringLiteral("реле №1 заблокировано");
inline const QString WarnRelay2 = QStringLiteral("реле №2 заблокировано");
inline const QString WarningsIntro = QStringLiteral("Проверка газом может быть недостоверна:");
// Refusals of the parameters.
inline const QString GasNotInRange = QStringLiteral("Концентрация проверочного газа вне диапазона измерения");
inline const QString ToleranceInvalid = QStringLiteral("Допуск должен быть от 1 до 50 %");
inline const QString LimitInvalid = QStringLiteral("Время на отклик должно быть от 10 до 600 с");
}  // namespace GasTestText

QString GasStepText(TGasStep step);
QString GasFailureText(TGasFailure failure);
// "Годен", or "Не годен: показания вне допуска, порог №2 не сработал".
QString GasVerdictText(const TGasTestResult& result);

// A test as the journal keeps it: what was asked, what was measured, the warnings
// told before it, and its curve (every read).
struct TGasTestRecord {
    TGasTestParams Params;
    TGasTestResult Result;
    QStringList Warnings;
    std::vector<TGasSample> Curve;
};

// The measurement as lines of text, the verdict last: "Проверочный газ: 50.0 %НКПР,
// допуск ±20 %", "T90: 22.8 с", "Порог №1: через 5.1 с", ..., "Годен".
QStringList GasTestSummaryLines(const TGasTestParams& params, const TGasTestResult& result);

// Follows one test sample by sample.
class TGasTestAnalysis {
public:
    // Readings are averaged over this long to give the stable reading.
    static constexpr double SettleWindowS = 10.0;
    static constexpr double HoldS = 15.0;
    static constexpr double StableMeanS = 5.0;

    explicit TGasTestAnalysis(const TGasTestParams& params);

    // One more read (times never go back); returns the step the test is at after it.
    TGasStep Add(const TGasSample& sample);
    TGasStep Step() const { return step_; }
    const TGasTestResult& Result() const { return result_; }
    const std::vector<TGasSample>& Samples() const { return samples_; }
    const TGasTestParams& Params() const { return params_; }

private:
    double T(const TGasSample& s) const { return static_cast<double>(s.TimeMs - samples_.front().TimeMs) / 1000.0; }
    double Now() const { return T(samples_.back()); }
    void Waiting();
    void Rising();
    void Holding();
    void Removing();
    void Recovering();
    void Settle(double stable);
    // The mean reading of the reads from fromS to toS (seconds since the first read).
    double MeanBetween(double fromS, double toS) const;
    // Threshold 1 and 2 first seen set (after the rise began).
    void NoteAlarms(const TGasSample& s);
    void Finish();
    // The first time (interpolated, since the first read) the reading crosses level
    // going the way of `up`, searching from sample index `from`.
    std::optional<double> Crossing(std::size_t from, double level, bool up) const;

    TGasTestParams params_;
    TGasStep step_ = TGasStep::WaitingForGas;
    TGasTestResult result_;
    std::vector<TGasSample> samples_;
    double sum_ = 0.0;       // of the readings before the gas
    double band_ = 0.0;      // the noise of the readings before the gas
    std::size_t riseIndex_ = 0, fallIndex_ = 0;
    double fallTop_ = 0.0;     // the level the fall began from
    double stepStartS_ = 0.0;  // when the present step began
};

// The whole test over recorded samples (what the journal keeps).
TGasTestResult AnalyseGasTest(const TGasTestParams& params, const std::vector<TGasSample>& samples);

// ----- what the test needs of a read of registers 0..18

struct TGasTestRead {
    double Value = 0.0;          // the concentration as shown
    QString Unit;
    int Decimals = 1;
    double Range = 0.0;          // the measuring range's upper limit, in the unit
    double Threshold1 = 0.0;
    double Threshold2 = 0.0;
    bool Threshold1Below = false;
    double ZeroZone = 0.0;
    std::uint16_t StateWord = 0;
    std::uint16_t FaultWord = 0;
};
TGasTestRead GasTestReadOf(int address, const TRegisterSnapshot& registers);

// The warnings of a read before the test (empty: none).
QStringList GasTestWarnings(std::uint16_t stateWord, std::uint16_t faultWord);
// The test's parameters from the first read and what the user gave; empty with the
// reason in *error when they make no test (the gas outside the range, ...).
std::optional<TGasTestParams> GasTestParamsOf(const TGasTestRead& read, double applied, double tolerancePct,
                                              int limitS, QString* error);

}  // namespace sdv
