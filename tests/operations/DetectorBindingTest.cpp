// A value reaches only the detector it was read from and meant for, and only within
// its limits: the panel and the calibration-gas dialog belong to one detector, a typed
// value beyond an edit's limits or a register's range is refused, the catalogue
// follows the detector's firmware through echoes, and an echo of another value than
// the one written is a failure.

#include "operations/CalibFixture.h"
#include "operations/PanelActions.h"

#include "app/widgets/FloatSpinEdit.h"
#include "operations/core/OperationTexts.h"

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>

namespace sdv::test {
namespace {

constexpr int Other = 6;
// Firmware of family 0 older than 0x630/0x690: the older gas table.
constexpr std::uint16_t OlderFirmware = 0x0613;

class DetectorBindingTest : public CalibFixture {
protected:
    // Detector B (address 6, methane in %НКПР) read once, then A (address 5) read: the
    // panel shows A. What both took so far is forgotten.
    SimDetector& ReadBThenA(const CalibDetector& a = {})
    {
        b = &AddDetector({.Address = Other, .GasRow = SimGasIndex::Methane});
        SimDetector& d = Detector(a);  // scans, reads A
        Read(Other);
        Read(Address);
        d.ClearLog();
        b->ClearLog();
        dialogs.Clear();
        return d;
    }

    SimDetector* b = nullptr;
};

// ------------------------------------------------------------------ the panel's detector

class PanelBindingTest : public DetectorBindingTest, public ::testing::WithParamInterface<PanelAction> {};

TEST_P(PanelBindingTest, NothingGoesToASelectedDetectorThePanelDoesNotShow)
{
    SimDetector& a = ReadBThenA();
    const std::array<std::uint16_t, RegisterCount> before = b->Registers();
    WindowFixture::Select(Other);  // a single click: the panel still shows A

    GetParam().Act(*form);
    RunFor(3000);

    EXPECT_TRUE(RequestsTaken(*b).empty()) << "B was written to";
    EXPECT_EQ(b->Registers(), before);
    EXPECT_TRUE(Writes(a).empty()) << "A was written to though B is selected";
    EXPECT_TRUE(dialogs.Texts().contains(QStringLiteral("Панель показывает другой прибор. Прочитайте выбранный прибор перед записью.")));
    EXPECT_TRUE(form->Line.Idle());
}

INSTANTIATE_TEST_SUITE_P(Table, PanelBindingTest, ::testing::ValuesIn(PanelActions()), CaseName<PanelAction>);

TEST_F(DetectorBindingTest, AfterReadingTheSelectedDetectorTheWriteGoesToIt)
{
    ReadBThenA();
    Read(Other);
    dialogs.Clear();
    form->SpBtSetOptions->click();
    RunChain();
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Параметры изменены!")});
}

// ------------------------------------------------------------------ the calibration-gas dialog

TEST_F(DetectorBindingTest, TheSpanGoesToTheDetectorTheDialogWasOpenedFor)
{
    SimDetector& a = ReadBThenA({.GasRow = SimGasIndex::CarbonMonoxide, .RangeHigh = 5000});
    form->ActCalbExecute();
    ASSERT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("ПГС: #5"));
    WindowFixture::Select(Other);  // the methane detector is clicked meanwhile
    dialogs.Clear();

    dlg->BtOk->click();
    RunUntilConfirmed();

    EXPECT_TRUE(RequestsTaken(*b).empty());
    ASSERT_EQ(Writes(a).size(), 1u);
    EXPECT_EQ(Writes(a)[0].Reg, Reg::Concentration);
    EXPECT_EQ(Writes(a)[0].Value, 2500);  // the CO preset: half the range
}

TEST_F(DetectorBindingTest, TheDialogOfADetectorFoundAgainSendsNothing)
{
    SimDetector& a = ReadBThenA();
    form->ActCalbExecute();
    ASSERT_TRUE(Scan());  // the line scanned again: the dialog's detector is another record
    a.ClearLog();
    b->ClearLog();
    dialogs.Clear();

    dlg->BtOk->click();
    RunFor(2000);

    EXPECT_TRUE(RequestsTaken(a).empty());
    EXPECT_TRUE(RequestsTaken(*b).empty());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Прибор не найден. Выполните поиск и откройте окно снова.")});
    EXPECT_TRUE(dlg->isVisible());
}

// ------------------------------------------------------------------ limits

struct TypedCase {
    const char* Name;
    TFloatSpinEdit* TFormMain::*Edit;
    const char* Text;
};

class TypedValueTest : public DetectorBindingTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValueTest, AValueBeyondItsLimitsIsRefusedAndNothingIsSent)
{
    const TypedCase& c = GetParam();
    SimDetector& a = Detector();
    TFloatSpinEdit* edit = (*form).*c.Edit;
    edit->SetText(QString::fromUtf8(c.Text));

    if (edit == form->EditURV)
        form->EditURVKeyDown(edit, 13, {});
    else if (edit == form->SEditAddr)
        form->ActWriteAddrExecute();
    else
        form->SpBtSetOptions->click();
    RunFor(3000);

    EXPECT_TRUE(Writes(a).empty());
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Неверное значение!")});
    EXPECT_TRUE(form->Line.Idle());
}

#define EDIT_CASES(edit)                                                                                   \
    TypedCase{#edit " -0.1", &TFormMain::edit, "-0.1"}, TypedCase{#edit " 7000", &TFormMain::edit, "7000"}, \
        TypedCase{#edit " abc", &TFormMain::edit, "abc"}, TypedCase{#edit " empty", &TFormMain::edit, ""}

const TypedCase TypedCases[] = {EDIT_CASES(EditLimit1), EDIT_CASES(EditLimit2),  EDIT_CASES(EditHyster),
                                EDIT_CASES(EditZeroZone), EDIT_CASES(EditMagnet), EDIT_CASES(EditURV),
                                EDIT_CASES(SEditAddr)};
#undef EDIT_CASES
INSTANTIATE_TEST_SUITE_P(Table, TypedValueTest, ::testing::ValuesIn(TypedCases), CaseName<TypedCase>);

TEST_F(DetectorBindingTest, ASpanBeyondTheDialogsLimitsIsRefused)
{
    SimDetector& a = Detector();
    form->ActCalbExecute();
    for (const char* text : {"-0.1", "7000", "abc", ""}) {
        SCOPED_TRACE(text);
        dialogs.Clear();
        dlg->EditConc->SetText(QString::fromUtf8(text));
        dlg->BtOk->click();
        RunFor(2000);
        EXPECT_TRUE(Writes(a).empty());
        EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Неверное значение!")});
        EXPECT_TRUE(dlg->isVisible());
    }
}

TEST_F(DetectorBindingTest, AMeasuredCurrentThatIsNoNumberIsRefused)
{
    SimDetector& a = Detector();
    form->ChBoxCurrFix->click();
    RunFor(300);
    a.ClearLog();
    dialogs.Clear();
    for (const char* text : {"abc", ""}) {
        form->EditCurr->SetText(QString::fromUtf8(text));
        form->SpBtSetCurr->click();
        RunFor(300);
    }
    EXPECT_TRUE(Writes(a).empty());
    EXPECT_EQ(dialogs.Texts(), QStringList({QStringLiteral("Неверное значение!"), QStringLiteral("Неверное значение!")}));
}

// ------------------------------------------------------------------ the catalogue of older firmware

TEST_F(DetectorBindingTest, OlderFirmwareKeepsItsGasTableThroughEchoes)
{
    // carbon dioxide: full scale 250 in the older table, 500 in the current one
    SimDetector& d = Detector({.GasRow = SimGasIndex::CarbonDioxide, .Firmware = OlderFirmware, .RangeHigh = 250});
    form->ChBoxCurrFix->click();  // its echo is decoded without the firmware register
    RunFor(300);
    d.ClearLog();

    form->RBt20mA->click();
    RunFor(300);

    ASSERT_EQ(Writes(d).size(), 1u);
    EXPECT_EQ(Writes(d)[0].Value, 1000);  // 20 mA of a range at full scale, not 500
}

// ------------------------------------------------------------------ echoes of another value

TEST_F(DetectorBindingTest, AnEchoOfAnotherValueFailsTheOptionSequence)
{
    SimDetector& d = Detector();
    d.Faults.EchoValues[Reg::MagnetConc] = 0x1234;

    form->SpBtSetOptions->click();
    RunChain();

    EXPECT_EQ(RegistersWritten(d), std::vector<int>{Reg::MagnetConc});  // nothing after the refused value
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Ошибка записи!")});
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Ответ не совпадает с запросом!")));
}

TEST_F(DetectorBindingTest, AnEchoOfAnotherValueFailsTheZero)
{
    SimDetector& d = Detector();
    d.Faults.EchoValues[Reg::Concentration] = 0x0001;

    form->ActZeroExecute();
    RunUntilConfirmed();

    EXPECT_EQ(dialogs.Texts(), QStringList({QStringLiteral("Установить показания в 0?"), QStringLiteral("Ошибка записи!")}));
    EXPECT_TRUE(form->Line.Idle());
}

}  // namespace
}  // namespace sdv::test
