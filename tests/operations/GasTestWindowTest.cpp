// "Проверка газом…" of the device tree's pop-up menu: the dialog names the detector,
// refuses a gas beyond the range, asks about what makes the test meaningless, runs the
// test with nothing but reads on the wire, draws its curve, says its steps in the
// status bar and its result, and the journal keeps the test and the tolerance.

#include "operations/WriteFixture.h"

#include "app/GasTestDialog.h"
#include "operations/core/journal/GasTestJournal.h"
#include "support/MemoryJournal.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace sdv::test {
namespace {

class GasTestWindowTest : public WriteFixture {
protected:
    GasTestWindowTest()
    {
        // The gas schedule starts with an exposure of zero concentration, so the detector is in
        // clean air until a test calls GasFrom().
        detector = &AddDetector(SimModel::Sdv11, 5);
        SimGasSchedule s;
        s.Exposures = {{0.0, 0.0, 1.0, std::nullopt}};
        detector->GasSchedule = s;
    }
    void TearDown() override
    {
        // The program's journal outlives a single test, so it is detached before the window is
        // torn down; otherwise the next test would inherit this one's.
        SetProgramJournal(nullptr);
        WriteFixture::TearDown();
    }
    // Goes the way a user does: reads detector 5, opens its menu with the right button, then
    // triggers the item. Returns null when no dialog appeared, so the callers assert on it before
    // use.
    TGasTestDialog* Open()
    {
        ScanAndRead(5);
        WindowFixture::Select(5, Qt::RightButton);
        EXPECT_TRUE(form->MenuLog->isVisible());
        form->MenuLog->hide();
        form->ActGasTestItem->trigger();
        return form->findChild<TGasTestDialog*>();
    }
    // Test gas from `at` seconds on the line's clock, taken away a second after the
    // dialog says "Снимите газ".
    void GasFrom(double at)
    {
        // 500 is in the register's tenths and matches the 50 typed into the dialog. The removal
        // time stays empty because it is known only once the dialog asks for it; the test fills in
        // RemovedS while the line runs.
        detector->GasSchedule.Exposures = {{at, 500.0, 2.0, std::nullopt}};
    }

    SimDetector* detector = nullptr;
};

TEST_F(GasTestWindowTest, TheDialogRunsTheTestDrawsItAndTheJournalKeepsIt)
{
    auto journal = std::make_shared<TMemoryJournal>();
    SetProgramJournal(journal);
    TGasTestDialog* dialog = Open();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("GasTestDetector"))->text().contains(QStringLiteral("#5")));
    EXPECT_EQ(dialog->Tolerance->value(), 20.0) << "±20 % unless the journal keeps another";
    EXPECT_EQ(dialog->Start->text(), QStringLiteral("Начать"));

    // beyond the range of 100 %НКПР: told, nothing sent
    dialog->Gas->setMaximum(1000);
    // The spin box clamps a value to its own maximum, so that was raised first; 150 then really
    // reaches the dialog's check against the range of 100.
    dialog->Gas->setValue(150);
    dialog->Start->click();
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Концентрация проверочного газа вне диапазона измерения")});
    EXPECT_EQ(detector->RequestCount(), 0u);

    dialogs.Clear();
    dialog->Gas->setValue(50);
    dialog->Tolerance->setValue(15);
    // The line's clock is virtual and has already moved during the scan, so the start of the gas
    // is given relative to now: 3 s of clean air come first.
    GasFrom(clock.NowMs() / 1000.0 + 3.0);
    dialog->Start->click();
    EXPECT_EQ(dialog->Start->text(), QStringLiteral("Стоп"));
    bool removed = false;
    QStringList statuses;
    ASSERT_TRUE(RunUntil(
        [&] {
            // Notes only changes, so the list holds the sequence of status texts however often the
            // condition is polled.
            if (statuses.isEmpty() || statuses.back() != Status(3))
                statuses << Status(3);
            // The flag matters because the condition is polled many times while this text stands:
            // without it each poll would push the removal to one second ahead again and the gas
            // would never go.
            if (!removed && dialog->Step->text() == QStringLiteral("Снимите газ")) {
                removed = true;
                detector->GasSchedule.Exposures[0].RemovedS = clock.NowMs() / 1000.0 + 1.0;
            }
            return !dialog->Running();
        },
        300'000));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Проверка газом: подайте газ")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Снимите газ")));
    EXPECT_EQ(dialog->Step->text(), QStringLiteral("Годен"));
    EXPECT_TRUE(dialog->Result->toPlainText().contains(QStringLiteral("T90: "))) << dialog->Result->toPlainText().toStdString();
    EXPECT_GT(dialog->Curve->Samples().size(), 200u);
    EXPECT_EQ(dialog->Start->text(), QStringLiteral("Начать"));
    // 3 is Modbus "read holding registers"; a write would show up here with another function code.
    for (const WireRequest& r : RequestsTaken(*detector))
        ASSERT_EQ(r.Function, 3) << "nothing but reads";

    // The record may arrive after the dialog has stopped running, so it is waited for before
    // back() is called.
    ASSERT_TRUE(RunUntil([&] { return !journal->Records.empty(); }, 5000));
    const TJournalRecord& r = journal->Records.back();
    EXPECT_EQ(r.Action, TJournalAction::GasTest);
    EXPECT_EQ(r.Message, QStringLiteral("Годен"));
    ASSERT_TRUE(r.GasTest);
    EXPECT_EQ(r.GasTest->Params.TolerancePct, 15.0);
    EXPECT_EQ(GasTestTolerance(journal.get()), 15.0) << "the tolerance is kept in the journal's settings";
    dialog->close();
    RunFor(100);

    // the calibration buttons open it as well, with the tolerance kept
    form->BtClbGas->click();
    TGasTestDialog* again = nullptr;
    // The dialog closed above may still be a child of the form, so the visible one is looked for
    // instead of taking the first found.
    for (TGasTestDialog* d : form->findChildren<TGasTestDialog*>())
        if (d->isVisible())
            again = d;
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Tolerance->value(), 15.0);
    EXPECT_EQ(form->BtClbGas->toolTip(), QStringLiteral("Проверка газом…"));
    again->close();
}

TEST_F(GasTestWindowTest, WarningsAreAskedAndClosingTheDialogStopsTheTest)
{
    // The bit is added to the word already there, so the detector's other states stay as they
    // were.
    detector->SetRegister(Reg::StateWord, static_cast<std::uint16_t>(detector->Register(Reg::StateWord) | StateBit::SpecialMode));
    TGasTestDialog* dialog = Open();
    ASSERT_TRUE(dialog);
    // Answers are queued before the click because the question is answered from this queue while
    // the click is being handled.
    dialogs.answers.push_back(TMsgResult::No);
    dialog->Start->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.Texts().first().contains(QStringLiteral("детектор в специальном режиме")))
        << dialogs.Texts().first().toStdString();
    EXPECT_FALSE(dialog->Running());
    EXPECT_EQ(detector->RequestCount(), 0u);

    dialogs.answers.push_back(TMsgResult::Yes);
    dialog->Start->click();
    EXPECT_TRUE(dialog->Running());
    RunFor(2000);
    EXPECT_FALSE(form->Line.Idle());
    dialog->close();
    ASSERT_TRUE(RunUntil([&] { return form->Line.Idle(); }, 5000));
    const std::uint64_t reads = detector->RequestCount();
    RunFor(3000);
    // One more request is tolerated; a test still running would send many in 3 s.
    EXPECT_LE(detector->RequestCount(), reads + 1) << "the test ended with its dialog";
}

}  // namespace
}  // namespace sdv::test
