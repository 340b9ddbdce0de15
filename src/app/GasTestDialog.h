#pragma once
// The window's gas test ("Проверка газом…"): the dialog naming the detector, the test
// gas (checked against the range), the tolerance (kept in the journal's settings)
// and the time limit; "Начать" runs the test (TGasTestOp) and the dialog draws its
// curve (the reading against time, the gas applied, the tolerance band, both
// thresholds) and says its step, then its result.

#include "operations/core/gastest/GasTest.h"
#include "device/Device.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace sdv {

class TFormMain;
class TGasTestOp;

// The curve of a test: readings against seconds since its first read.
class TGasCurve final : public QWidget {
public:
    explicit TGasCurve(QWidget* parent = nullptr);
    void SetParams(const TGasTestParams& params);
    void SetSamples(std::vector<TGasSample> samples);
    const std::vector<TGasSample>& Samples() const { return samples_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TGasTestParams params_;
    std::vector<TGasSample> samples_;
};

class TGasTestDialog final : public QDialog {
public:
    TGasTestDialog(TFormMain& form, const TDetectorRef& target, const TGasTestRead& read);
    ~TGasTestDialog() override;

    const TDetectorRef& Target() const { return target_; }
    bool Running() const { return running_; }
    // "Начать" (or "Стоп" while the test runs).
    void StartOrStop();

    QDoubleSpinBox* Gas = nullptr;
    QDoubleSpinBox* Tolerance = nullptr;
    QSpinBox* Limit = nullptr;
    QPushButton* Start = nullptr;
    TGasCurve* Curve = nullptr;
    QLabel* Step = nullptr;
    QPlainTextEdit* Result = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Sampled(const TGasTestOp& op);
    void Finished(const TGasTestOp& op);

    TFormMain& form_;
    TDetectorRef target_;
    TGasTestRead read_;
    bool running_ = false;
};

}  // namespace sdv
