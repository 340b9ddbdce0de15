// The detector's 4-20 mA output: the setting mode in which the output is held at
// 1, 4 or 20 mA, and its correction by the current the user measured. The single
// writes sent here are echoed outside any chain of writes, so the register decoding
// confirms them (register 18: "Коррекция - Ок"). On older firmware the 20 mA
// correction is a chain of writes of its own (TTrimOp).

#include "app/DevicePanel.h"
#include "app/UnitMain.h"
#include "operations/core/CalibrationPlan.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/NumberText.h"
#include "device/RegisterMap.h"
#include "operations/WriteSequence.h"
#include "operations/core/ops/ReadOps.h"
#include "operations/core/ops/WriteOps.h"

#include <algorithm>

#include <QCheckBox>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace sdv {

namespace {

// A held level may be corrected by at most this much (mA).
constexpr float TrimSpan = 0.3f;
// Corrections asked in a row with the same value beyond which the output counts as corrected.
constexpr int RepeatLimit = 2;
// The detector is read again this long after the setting mode was left.
constexpr int ReleaseReadDelayMs = 15000;

float LevelLow(int level) { return static_cast<float>(level) - TrimSpan; }
float LevelHigh(int level) { return static_cast<float>(level) + TrimSpan; }

// EditCurr for a level: its range level ± 0.3 and the level as value.
void SetCurrLevel(TFormMain& f, int level)
{
    f.EditCurr->SetMinValue(LevelLow(level));
    f.EditCurr->SetMaxValue(LevelHigh(level));
    f.EditCurr->SetValue(level);
}

// After the mode was switched: the 4 mA level shown without a write of its own (the
// button is set with its signals held back), the range of 4 mA and a new count of
// repetitions.
void ShowLevel4AfterSwitch(TFormMain& f)
{
    {
        const QSignalBlocker quiet(f.RBt04mA);
        f.RBt04mA->setChecked(true);
    }
    SetCurrLevel(f, 4);
    f.TrimRepeatCount = 0;
}

}  // namespace

namespace {

// The single write of the current output, with what follows its echo (onDone) and
// what follows the detector's refusal of it (onNotTaken).
bool WriteOutput(TFormMain& f, std::uint16_t reg, std::uint16_t value, const QString& statusText,
                 std::function<void()> onDone, std::function<void()> onNotTaken)
{
    auto op = std::make_unique<TSingleWriteOp>(TLineOp::Output, TFormMain::NodeAddress(f.SelectedNode), reg, value,
                                               TReadOp::TimeoutMs);
    op->StatusText = statusText;
    op->OnDone = std::move(onDone);
    op->OnNotTaken = std::move(onNotTaken);
    return f.BeginLine(std::move(op));
}

bool WriteOneRegisterThen(TFormMain& f, std::uint16_t reg, std::uint16_t value, const QString& statusText,
                          std::function<void()> onDone, std::function<void()> onNotTaken = {});

}  // namespace

bool TFormMain::WriteOneRegister(std::uint16_t reg, std::uint16_t value, const QString& statusText)
{
    return WriteOneRegisterThen(*this, reg, value, statusText, {});
}

namespace {

bool WriteOneRegisterThen(TFormMain& f, std::uint16_t reg, std::uint16_t value, const QString& statusText,
                          std::function<void()> onDone, std::function<void()> onNotTaken)
{
    // nothing while the program fills the controls
    if (f.Searching() || f.Writing() || !f.SelectedNode || f.UiUpdating)
        return false;
    if (!f.PanelShowsSelected())
        return false;
    // automatic reading waits while the write is out (its tick reads a free line only)
    f.WaitForPendingRead();
    if (!f.SelectedNode)
        return false;  // the node went while the read was awaited
    if (!WriteOutput(f, reg, value, statusText, std::move(onDone), std::move(onNotTaken))) {
        f.RefuseBusy();
        return false;
    }
    return true;
}

}  // namespace

void TFormMain::ChBoxCurrFixClick()
{
    if (!SelectedNode)
        return;
    const TDevice* d = Devices[NodeAddress(SelectedNode)];
    if (!d)
        return;
    const std::uint16_t state = d->Reg(Reg::StateWord);
    const bool held = (state & StateBit::CurrentSetup) != 0;
    const bool ticked = ChBoxCurrFix->isChecked();

    const TDetectorId detector = SelectedDetector();
    if (ticked && !held) {
        // held from the moment it is sent: a switch whose echo is lost may have been taken
        const auto value = static_cast<std::uint16_t>(state | StateBit::CurrentSetup);
        if (WriteOneRegisterThen(*this, Reg::StateWord, value, QStringLiteral(" "), {},
                                 [this, detector] { MarkHeld(detector, false, 0); })) {
            MarkHeld(detector, true, value);
            ShowLevel4AfterSwitch(*this);
        }
        return;
    }
    if (ticked || !held)
        return;  // the mode already is as the box says
    if (WriteOneRegisterThen(*this, Reg::StateWord, static_cast<std::uint16_t>(state & ~StateBit::CurrentSetup),
                             QStringLiteral(" "), [this, detector] { MarkHeld(detector, false, 0); })) {
        ShowLevel4AfterSwitch(*this);
        Timer5sec.SetInterval(ReleaseReadDelayMs);
        Timer5sec.SetEnabled(true);
    }
}

void TFormMain::RBt01mAClick()
{
    SetCurrLevel(*this, 1);
    TrimRepeatCount = 0;
    WriteOneRegister(Reg::Concentration, ConcCommand::Output1mA, QStringLiteral("Коррекция 1 мА"));
}

void TFormMain::RBt04mAClick()
{
    SetCurrLevel(*this, 4);
    TrimRepeatCount = 0;
    WriteOneRegister(Reg::Concentration, ConcCommand::Output4mA, QStringLiteral("Коррекция 4 мА"));
}

void TFormMain::RBt20mAClick()
{
    if (!SelectedNode)
        return;
    const TDevice* d = Devices[NodeAddress(SelectedNode)];
    if (!d)
        return;
    const std::uint16_t value = TwentyMaLevel(Catalog, *d);
    SetCurrLevel(*this, 20);
    TrimRepeatCount = 0;
    WriteOneRegister(Reg::Concentration, value, QStringLiteral("Коррекция 20 мА"));
}

void TFormMain::ActWriteCurrExecute()
{
    const TPanelState panel = CapturePanel(*this);
    const int level = panel.RBt04mA.Checked ? 4 : panel.RBt20mA.Checked ? 20 : 1;
    QString text = QStringLiteral("Коррекция 1 мА");
    if (level == 4)
        text = QStringLiteral("Коррекция 4 мА");
    else if (level == 20)
        text = QStringLiteral("Коррекция 20 мА ");
    if (Writing() || !SelectedNode || !PanelShowsSelected())
        return;

    // A text that is no number, or a current beyond the level's limits, is never
    // taken for the current measured (nor pulled to the level on the way).
    const std::optional<double> typed = MeasuredCurrent(panel.EditCurr);
    if (!typed) {
        RefuseField(TPanelField::EditCurr);
        return;
    }
    if (!IsOneCountCorrection(*typed)) {
        // compared as the value is kept: in single precision
        const auto shown = static_cast<float>(CaptureSpin(*EditCurr).Value);
        if (shown == LastTrimValue)
            ++TrimRepeatCount;
        else
            TrimRepeatCount = 0;
        LastTrimValue = shown;
    }
    if (TrimRepeatCount > RepeatLimit) {
        ShowMessage(WriteText::TrimDone);
        return;
    }

    const int address = NodeAddress(SelectedNode);
    if (level == 20 && IsFirmwareOlder(address, TrimLimitA, TrimLimitB)) {
        // automatic reading stays stopped after the trim
        TimerRead.SetEnabled(false);
        WaitForPendingRead();
        if (SelectedNode && Devices.Has(NodeAddress(SelectedNode))) {
            const int target = NodeAddress(SelectedNode);
            auto op = std::make_unique<TTrimOp>(target, CaptureSpin(*EditCurr).Value, Catalog, *Devices[target], text);
            if (!Line.Idle()) {
                RefuseBusy();
                return;
            }
            SpBtSetCurr->setEnabled(false);
            if (!BeginLine(std::move(op)))
                SpBtSetCurr->setEnabled(true);
        }
    } else {
        const std::optional<std::uint16_t> v = ScaleToRegister(CaptureSpin(*EditCurr).Value, 100.0);
        if (v)
            WriteOneRegister(Reg::LoopCurrent, *v, text);
    }

    // the field shows a value of the level again (after 0.01 its lower limit)
    const double now = CaptureSpin(*EditCurr).Value;
    if (LevelLow(level) > now)
        EditCurr->SetValue(LevelLow(level));
    else if (LevelHigh(level) < now)
        EditCurr->SetValue(LevelHigh(level));
}

namespace {

// One detector of one line, wherever an address write has moved it since.
bool SameDetector(const TDetectorId& a, const TDetectorId& b) { return a.Line == b.Line && a.Serial == b.Serial; }

}  // namespace

void TFormMain::MarkHeld(const TDetectorId& detector, bool held, std::uint16_t state)
{
    std::erase_if(HeldOutputs, [&](const THeldOutput& h) { return SameDetector(h.Detector, detector); });
    if (held)
        HeldOutputs.push_back({detector, state});
}

void TFormMain::HeldStateRead(const TDetectorId& detector, std::uint16_t state)
{
    for (THeldOutput& h : HeldOutputs)
        if (SameDetector(h.Detector, detector))
            h = {detector, state};
    // the mode is off: nothing is held (the switch never reached the detector, or it
    // was left otherwise)
    if ((state & StateBit::CurrentSetup) == 0)
        MarkHeld(detector, false, 0);
}

void TFormMain::TimerProgressTimer()
{
    ProgressText += QLatin1Char('#');
    SetStatusText(3, ProgressText);
}

}  // namespace sdv
