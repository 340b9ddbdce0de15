/*
 * Runs a gas test from a dialog of the main window and plots the readings as they come in. The
 * constructor fills the fields from the read it is given; StartOrStop checks them, hands a
 * TGasTestOp to the form's line and locks the fields. From then on the operation drives the dialog
 * through two callbacks: Sampled redraws the curve, and Finished unlocks the fields and shows the
 * record or the refusal. The flag running_ decides what the button does and is cleared only in
 * Finished.
 */
#include "app/GasTestDialog.h"

#include "app/UnitMain.h"
#include "device/Family.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/journal/GasTestJournal.h"
#include "operations/core/ops/GasTestOp.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sdv {

namespace {

const QString StartText = QStringLiteral("Начать");
const QString StopText = QStringLiteral("Стоп");

}  // namespace

// ---------------------------------------------------------------- the curve

TGasCurve::TGasCurve(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GasCurve"));
    setMinimumSize(520, 260);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void TGasCurve::SetParams(const TGasTestParams& params)
{
    params_ = params;
    update();
}

void TGasCurve::SetSamples(std::vector<TGasSample> samples)
{
    samples_ = std::move(samples);
    update();
}

// The scales are worked out anew at each paint from the samples and parameters held. Time runs
// from the first sample and is rounded up to a whole 30 s, with 60 s as the least: samples
// spanning 75 s give ceil(2.5) * 30 = 90 s across the plot.
void TGasCurve::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF plot = QRectF(rect()).adjusted(52, 12, -12, -30);
    const double first = samples_.empty() ? 0.0 : static_cast<double>(samples_.front().TimeMs);
    const double seconds = samples_.empty() ? 0.0 : (samples_.back().TimeMs - first) / 1000.0;
    const double xMax = std::max(60.0, std::ceil(seconds / 30.0) * 30.0);
    // The value axis covers the top of the tolerance band, both thresholds and the highest
    // reading, plus a tenth of headroom. For 50 applied at 10 %, with lower thresholds and
    // readings, that is 55 * 1.1 = 60.5. The floor of 1.0 keeps the division in y() away from
    // zero.
    double yMax = std::max({params_.Applied * (1 + params_.TolerancePct / 100.0), params_.Threshold2, params_.Threshold1, 1.0});
    for (const TGasSample& s : samples_)
        yMax = std::max(yMax, s.Value);
    yMax *= 1.1;
    const auto x = [&](double t) { return plot.left() + t / xMax * plot.width(); };
    const auto y = [&](double v) { return plot.bottom() - std::clamp(v / yMax, 0.0, 1.0) * plot.height(); };

    // the tolerance band and the gas applied
    const double band = params_.Applied * params_.TolerancePct / 100.0;
    p.fillRect(QRectF(QPointF(plot.left(), y(params_.Applied + band)), QPointF(plot.right(), y(params_.Applied - band))),
               QColor(200, 235, 200));
    p.setPen(QPen(QColor(0, 130, 0), 1.5));
    p.drawLine(QPointF(plot.left(), y(params_.Applied)), QPointF(plot.right(), y(params_.Applied)));
    // both thresholds, dashed
    for (const auto& [value, colour] : {std::pair{params_.Threshold1, QColor(230, 150, 0)},
                                        std::pair{params_.Threshold2, QColor(210, 0, 0)}}) {
        if (value <= 0)
            continue;
        p.setPen(QPen(colour, 1, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), y(value)), QPointF(plot.right(), y(value)));
    }
    // the axes with their marks
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    const QFontMetrics fm(font());
    for (int i = 0; i <= 4; ++i) {
        // Takes the headroom out again, so the top mark is the largest value itself: with yMax at
        // 60.5 the marks are 0, 13.75, 27.5, 41.25 and 55 before rounding to Decimals.
        const double v = yMax / 1.1 * i / 4;
        const QString text = QString::number(v, 'f', std::clamp(params_.Decimals, 0, 3));
        p.drawText(QRectF(0, y(v) - 8, plot.left() - 4, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // Seven marks, 15 s apart on a 90 s axis. The small allowance lets the last one through when
    // the repeated additions end slightly above xMax.
    for (double t = 0; t <= xMax + 1e-9; t += xMax / 6) {
        p.drawLine(QPointF(x(t), plot.bottom()), QPointF(x(t), plot.bottom() + 4));
        p.drawText(QRectF(x(t) - 30, plot.bottom() + 5, 60, fm.height()), Qt::AlignHCenter,
                   QString::number(t, 'f', 0));
    }
    p.drawText(QRectF(plot.right() - 64, plot.bottom() - fm.height() - 3, 60, fm.height()), Qt::AlignRight,
               QStringLiteral("t, с"));
    p.drawText(QRectF(plot.left() + 4, plot.top() + 2, 200, fm.height()), Qt::AlignLeft, params_.Unit);
    // the readings
    if (samples_.size() > 1) {
        QPainterPath path;
        path.moveTo(x(0), y(samples_.front().Value));
        for (const TGasSample& s : samples_)
            path.lineTo(x((s.TimeMs - first) / 1000.0), y(s.Value));
        p.setPen(QPen(QColor(0, 70, 200), 2));
        p.drawPath(path);
    }
}

// ---------------------------------------------------------------- the dialog

TGasTestDialog::TGasTestDialog(TFormMain& form, const TDetectorRef& target, const TGasTestRead& read)
    : QDialog(&form), form_(form), target_(target), read_(read)
{
    setObjectName(QStringLiteral("GasTestDialog"));
    setWindowTitle(GasTestText::Title + QStringLiteral(" #") + QString::number(target.Address));
    // Closing destroys the dialog, so whatever may call back later must not hold a plain pointer
    // to it; hence the QPointer in StartOrStop.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* top = new QVBoxLayout(this);
    const std::optional<TSerialFamily> family = FamilyOfSerial(target.Serial);
    auto* caption = new QLabel(QStringLiteral("Прибор #%1, %2, заводской № %3")
                                   .arg(target.Address)
                                   .arg(family ? FamilyNames[static_cast<std::size_t>(family->NameIndex)].toString()
                                               : QStringLiteral("?"))
                                   .arg(target.Serial, 8, 10, QLatin1Char('0')));
    caption->setObjectName(QStringLiteral("GasTestDetector"));
    top->addWidget(caption);

    auto* form2 = new QFormLayout;
    Gas = new QDoubleSpinBox;
    Gas->setObjectName(QStringLiteral("GasTestGas"));
    // Decimals come before the range because the spin box rounds its limits to the decimals it
    // has: a minimum of 0.001 would become 0 at the default two. The minimum is one unit of the
    // last digit, which rules out zero gas; a range of zero or less leaves 1e6 as the upper limit.
    Gas->setDecimals(std::clamp(read.Decimals, 0, 3));
    Gas->setRange(std::pow(10.0, -std::clamp(read.Decimals, 0, 3)), read.Range > 0 ? read.Range : 1e6);
    Gas->setSuffix(QLatin1Char(' ') + read.Unit);
    Gas->setValue(read.Range > 0 ? read.Range / 2 : 50.0);
    form2->addRow(QStringLiteral("Проверочный газ:"), Gas);
    Tolerance = new QDoubleSpinBox;
    Tolerance->setObjectName(QStringLiteral("GasTestTolerance"));
    Tolerance->setRange(1, 50);
    Tolerance->setDecimals(0);
    Tolerance->setPrefix(QStringLiteral("± "));
    Tolerance->setSuffix(QStringLiteral(" %"));
    Tolerance->setValue(GasTestTolerance(ProgramJournal()));
    form2->addRow(QStringLiteral("Допуск:"), Tolerance);
    Limit = new QSpinBox;
    Limit->setObjectName(QStringLiteral("GasTestLimit"));
    Limit->setRange(10, 600);
    Limit->setSuffix(QStringLiteral(" с"));
    Limit->setValue(DefaultGasTestLimitS);
    form2->addRow(QStringLiteral("Время на отклик:"), Limit);
    top->addLayout(form2);

    Start = new QPushButton(StartText);
    Start->setObjectName(QStringLiteral("GasTestStart"));
    top->addWidget(Start, 0, Qt::AlignLeft);
    connect(Start, &QPushButton::clicked, this, [this] { form_.Guarded([this] { StartOrStop(); }); });

    Curve = new TGasCurve;
    top->addWidget(Curve, 1);
    Step = new QLabel;
    Step->setObjectName(QStringLiteral("GasTestStep"));
    top->addWidget(Step);
    Result = new QPlainTextEdit;
    Result->setObjectName(QStringLiteral("GasTestResult"));
    Result->setReadOnly(true);
    Result->setMaximumHeight(150);
    top->addWidget(Result);

    // Fills the plot before a first run with the values just set. Later edits of the fields reach
    // the curve only when a test is started.
    TGasTestParams shown;
    shown.Applied = Gas->value();
    shown.Unit = read.Unit;
    shown.Decimals = read.Decimals;
    shown.TolerancePct = Tolerance->value();
    shown.Threshold1 = read.Threshold1;
    shown.Threshold2 = read.Threshold2;
    Curve->SetParams(shown);
}

TGasTestDialog::~TGasTestDialog() = default;

void TGasTestDialog::StartOrStop()
{
    if (running_) {
        // The line is ended only if a gas test holds it, so another operation is left alone. The
        // button and the fields change back in Finished, not here.
        if (form_.Line.Current() && form_.Line.Current()->Kind() == TLineOp::GasTest)
            form_.EndLine(TLineEnd::Stopped);
        return;
    }
    if (!form_.NodeOf(target_)) {
        form_.ShowMessage(LineText::DetectorGone);
        return;
    }
    // The warnings judge the state and fault words of the read given to the constructor; nothing
    // is read anew here.
    const QStringList warnings = GasTestWarnings(read_.StateWord, read_.FaultWord);
    if (!warnings.isEmpty()
        && !form_.Confirm(GasTestText::WarningsIntro + QLatin1Char('\n') + warnings.join(QLatin1Char('\n'))
                          + QStringLiteral("\nПродолжить?")))
        return;
    QString why;
    const std::optional<TGasTestParams> params =
        GasTestParamsOf(read_, Gas->value(), Tolerance->value(), Limit->value(), &why);
    if (!params) {
        form_.ShowMessage(why);
        return;
    }
    QString error;
    // Written only when a journal exists and its tolerance differs. This comes before the line is
    // claimed, so even a start then refused as busy has passed the new tolerance on.
    if (IJournal* journal = ProgramJournal(); journal && Tolerance->value() != GasTestTolerance(journal))
        SetGasTestTolerance(journal, Tolerance->value(), &error);
    auto op = std::make_unique<TGasTestOp>(target_.Address,
                                           TGasTestRequest{Gas->value(), Tolerance->value(), Limit->value()});
    // The form takes the operation over and it may outlive the dialog; the QPointer turns null
    // when the dialog is destroyed, and the callbacks then do nothing.
    QPointer<TGasTestDialog> self(this);
    op->OnSample = [self](const TGasTestOp& t) {
        if (self)
            self->Sampled(t);
    };
    op->OnFinished = [self](const TGasTestOp& t, TLineEnd) {
        if (self)
            self->Finished(t);
    };
    // The previous curve and result go before the line is claimed, so a refused start leaves them
    // empty too.
    Curve->SetParams(*params);
    Curve->SetSamples({});
    Result->clear();
    if (form_.ReadPending())
        form_.WaitForPendingRead();
    if (!form_.BeginLine(std::move(op))) {
        form_.RefuseBusy();
        return;
    }
    running_ = true;
    Start->setText(StopText);
    for (QWidget* w : {static_cast<QWidget*>(Gas), static_cast<QWidget*>(Tolerance), static_cast<QWidget*>(Limit)})
        w->setEnabled(false);
}

// Replaces the whole curve at each sample instead of appending, so the widget cannot drift from
// the analysis. Without an analysis there is nothing to draw yet.
void TGasTestDialog::Sampled(const TGasTestOp& op)
{
    const TGasTestAnalysis* a = op.Analysis();
    if (!a)
        return;
    Curve->SetSamples(a->Samples());
    Step->setText(GasStepText(a->Step()));
}

// The controls are released before the record is looked at, so a test that yields none also leaves
// the dialog ready for another start. In that case only the refusal is shown, and the result box
// stays empty as the start left it.
void TGasTestDialog::Finished(const TGasTestOp& op)
{
    running_ = false;
    Start->setText(StartText);
    for (QWidget* w : {static_cast<QWidget*>(Gas), static_cast<QWidget*>(Tolerance), static_cast<QWidget*>(Limit)})
        w->setEnabled(true);
    const std::optional<TGasTestRecord> record = op.Record();
    if (!record) {
        Step->setText(op.Refusal());
        return;
    }
    Curve->SetSamples(record->Curve);
    const QStringList lines = GasTestSummaryLines(record->Params, record->Result);
    Step->setText(lines.last());
    Result->setPlainText(lines.join(QLatin1Char('\n')));
}

void TGasTestDialog::closeEvent(QCloseEvent* event)
{
    // the test goes with its dialog
    if (running_ && form_.Line.Current() && form_.Line.Current()->Kind() == TLineOp::GasTest)
        form_.EndLine(TLineEnd::Stopped);
    // Comes last, because accepting the event leads to the deletion asked for by WA_DeleteOnClose.
    QDialog::closeEvent(event);
}

}  // namespace sdv
