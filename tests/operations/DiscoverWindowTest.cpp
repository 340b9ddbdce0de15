// "Поиск настроек линии" in the main window: the button beside the port, "Стоп" on the
// find button while it runs, its questions, the tree filled as by a scan and the port
// left at the settings found, shown in the status bar.

#include "support/WindowFixture.h"

#include "app/widgets/ToolPanel.h"
#include "operations/core/ops/DiscoverOp.h"
#include "sim/SimLine.h"

#include <QAction>
#include <QCoreApplication>
#include <QActionGroup>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>

namespace sdv::test {
namespace {

// Presses the search button of the main window and checks what the user would see while simulated
// detectors, and at times a second master, share the line. Discover clicks the button and runs the
// simulation until the line is idle. The dialogs object plays the user: it hands out queued
// answers, calls onMessage while a question is up and keeps the messages for later checks. Tests
// then compare the tree, the port's settings, the bytes written and the last text. A default
// TLineSettings stands for 19200 / 8-Even-1, so a detector at 9600 is one an ordinary scan would
// miss.
const TLineSettings Even9600{9600, 8, TParity::pEven, TStopBits::sbOne};

class DiscoverWindowTest : public WindowFixture {
protected:
    // True only if a search began and ended within limitMs; the default is ten minutes.
    bool Discover(int limitMs = 600'000)
    {
        form->BtDiscover->click();
        // An idle line right after the click means no search holds it. Without this check the wait
        // below would be met at once, and a search that never began would pass as finished.
        if (form->Line.Idle())
            return false;
        return RunUntil([this] { return form->Line.Idle(); }, limitMs);
    }
    // The status line's text of the search is seen whole in its panel.
    void ExpectStatusSeenWhole() const
    {
        const auto* panel = form->findChild<QLabel*>(QStringLiteral("StatPanel3"));
        // A failed ASSERT leaves only this helper, not the test that called it; here it keeps the
        // null panel from being used.
        ASSERT_NE(panel, nullptr);
        const int room = panel->contentsRect().width() - panel->indent();
        // Measured in the panel's own font, as the width in pixels depends on it.
        const int need = panel->fontMetrics().horizontalAdvance(panel->text());
        EXPECT_LE(need, room) << panel->text().toStdString();
    }
    // The exchange log shows its newest line, and does as lines come.
    void ExpectLogFollowsItsNewestLine()
    {
        QScrollBar* bar = form->Log->verticalScrollBar();
        // Checked first with the log just as the search left it, before lines are added.
        EXPECT_EQ(bar->value(), bar->maximum());
        for (int i = 0; i < 50; ++i)
            form->Log->appendPlainText(QStringLiteral("> строка %1").arg(i));
        // Checked before any event is processed, so appending alone has to move the view down.
        EXPECT_EQ(bar->value(), bar->maximum());
        for (int i = 0; i < 5; ++i)
            form->Log->appendPlainText(QStringLiteral("> Поиск настроек: 19200 / 8-Even-1 (прошло 0:06, осталось около 4:12) и ещё длинный хвост строки %1").arg(i));
        EXPECT_EQ(bar->value(), bar->maximum()) << "long";
        // Lets pending layout and scroll events run, since they could still move the bar.
        QCoreApplication::processEvents();
        // With everything in view, value and maximum are both 0 and the comparisons above would
        // prove nothing; this shows the log really overflowed.
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum());
    }
    // Counts only messages with Yes and No buttons, whichever is the default, so a plain notice
    // with the same words is not taken for a question.
    bool Questioned(const QString& text) const
    {
        for (const ShownMessage& m : dialogs.messages)
            if ((m.Buttons == TMsgButtons::YesNo || m.Buttons == TMsgButtons::YesNoDefaultNo) && m.Text.contains(text))
                return true;
        return false;
    }
};

TEST_F(DiscoverWindowTest, GoingOnAtTheSettingsFoundFillsTheTreeAndLeavesThePortThere)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 2, .Serial = 9400002, .Line = Even9600});
    // A second detector at the same settings: it gets into the tree only if the search goes on
    // after finding #2.
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv12, .Address = 30, .Serial = 9500030, .Line = Even9600});
    EXPECT_TRUE(form->FindPanel->isAncestorOf(form->BtDiscover));
    // Discover returns only when the search is over, so the state of the buttons during it has to
    // be checked from inside the question.
    dialogs.onMessage = [this](const ShownMessage& m) {
        // while it runs: "Стоп" on the find button, the button itself off
        if (m.Text.endsWith(QStringLiteral("Продолжить поиск приборов при этих настройках по остальным адресам?"))) {
            // Serials are shown padded to eight digits: 9400002 becomes 09400002.
            EXPECT_TRUE(m.Text.startsWith(QStringLiteral("Найден прибор #2 : 09400002 при 9600 / 8-Even-1.")))
                << m.Text.toStdString();
            EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
            EXPECT_FALSE(form->ActDiscover->isEnabled());
        }
    };
    ASSERT_TRUE(Discover());
    EXPECT_TRUE(Questioned(QStringLiteral("Продолжить поиск приборов при этих настройках по остальным адресам?")));
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #2 : 09400002", "СДВ-12", "  #30 : 09500030"}));
    EXPECT_EQ(form->ComPort.Settings(), Even9600);
    // The window's port object and the simulated line must agree; the first alone would not show
    // what the line really runs at.
    EXPECT_EQ(Line()->Settings(), Even9600);
    EXPECT_TRUE(Status(0).endsWith(QStringLiteral("9600 / 8-Even-1"))) << Status(0).toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Найдено при 9600 / 8-Even-1")));
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_TRUE(form->ActDiscover->isEnabled());
    // the detectors answer at the settings the port was left at
    Read(30);
    // Detector 30 listens at 9600 / 8-Even-1, so its one read proves that the port works at the
    // settings found.
    EXPECT_EQ(ReadsHeard(*bus.At(30)), 1);
    ExpectLogFollowsItsNewestLine();
}

TEST_F(DiscoverWindowTest, StopOnTheFindButtonEndsItWithThePortAsItWas)
{
    // Far from the first settings in both speed and address, so the search is still running when
    // "Стоп" is pressed.
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 200, .Line = {1200, 8, TParity::pOdd}});
    form->BtDiscover->click();
    // Line() can still be null here, hence the check before its settings are read.
    ASSERT_TRUE(RunUntil([this] { return Line() && Line()->Settings().BaudRate == 9600; }, 60'000));
    RunFor(200);
    // what is tried and what is left, seen whole
    EXPECT_TRUE(Status(3).startsWith(QStringLiteral("9600 8E1, адрес "))) << Status(3).toStdString();
    EXPECT_TRUE(Status(3).contains(QStringLiteral(", осталось "))) << Status(3).toStdString();
    ExpectStatusSeenWhole();
    const std::size_t sent = Line()->Written().size();
    form->BtFind->click();
    // No time is run between the click and this check: the stop has to free the line within the
    // click itself.
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_EQ(form->ComPort.Settings(), TLineSettings{});
    EXPECT_TRUE(dialogs.LastText().startsWith(QStringLiteral("Поиск настроек остановлен.")));
    RunFor(5000);
    // The count taken before the stop still holds 5 s later, so no timer or pending step sent
    // another request.
    EXPECT_EQ(Line()->Written().size(), sent);
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
}

TEST_F(DiscoverWindowTest, AnotherMasterIsNamedAndNothingGoesOutWhenTheUserDeclines)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 3});
    SimPoller poller(clock, bus, SimPollerSpec{TLineSettings{}, {3}, 250, 0, 2});
    dialogs.answers = {TMsgResult::No};
    ASSERT_TRUE(Discover());
    EXPECT_TRUE(Questioned(QStringLiteral("Передавать запросы всё равно? Ответы обоих ведущих будут искажены.")));
    EXPECT_TRUE(Questioned(QStringLiteral("Линию опрашивает другой ведущий: 19200 / 8-Even-1")));
    // The port was opened for listening; an empty Written() therefore means silence and not a
    // missing line.
    ASSERT_NE(Line(), nullptr);
    EXPECT_TRUE(Line()->Written().empty());
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Ничего не передано.")));
    EXPECT_TRUE(TreeTexts().isEmpty());
}

TEST_F(DiscoverWindowTest, ASecondMasterPollingEveryThreeSecondsAtAnotherSettingIsHeardAndNothingGoesOut)
{
    const TLineSettings none19200{19200, 8, TParity::pNone, TStopBits::sbOne};
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 3, .Line = none19200});
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 7});  // would answer at the first setting
    // One request every 3000 ms: a shorter listening could fall between two of them and hear
    // nothing.
    SimPoller poller(clock, bus, SimPollerSpec{none19200, {3}, 3000, 0, 2});
    dialogs.answers = {TMsgResult::No};
    ASSERT_TRUE(Discover());
    // Nothing was sent, so the settings and address 3 can only come from the other master's
    // overheard traffic.
    EXPECT_TRUE(Questioned(QStringLiteral("Линию опрашивает другой ведущий: 19200 / 8-None-1, адреса: 3.\n")
                           + QStringLiteral("Передавать запросы всё равно? Ответы обоих ведущих будут искажены.")));
    // "Нет" the default answer
    for (const ShownMessage& m : dialogs.messages) {
        // The loop alone would pass with no such question; the check above has already made sure
        // there is one.
        if (m.Text.endsWith(QStringLiteral("Передавать запросы всё равно? Ответы обоих ведущих будут искажены."))) {
            EXPECT_EQ(m.Buttons, TMsgButtons::YesNoDefaultNo);
        }
    }
    ASSERT_NE(Line(), nullptr);
    EXPECT_TRUE(Line()->Written().empty());
    // Although the user declined, the port stays at the settings at which the other master was
    // heard.
    EXPECT_EQ(form->ComPort.Settings(), none19200);
}

TEST_F(DiscoverWindowTest, BytesNoSettingExplainsAreNotProbedOverWhenTheUserDeclines)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 7});
    SimPoller poller(clock, bus, SimPollerSpec{TLineSettings{14400, 8, TParity::pNone, TStopBits::sbOne}, {3}, 1000, 0, 2});
    ASSERT_TRUE(Discover());  // unanswered: "Нет", the default
    // the question says what was heard
    EXPECT_TRUE(Questioned(QStringLiteral("На линии слышны байты, но ни одного кадра Modbus ни при одной из настроек")));
    EXPECT_TRUE(Questioned(QStringLiteral("Передавать запросы всё равно? Ответы обоих ведущих будут искажены.")));
    ASSERT_NE(Line(), nullptr);
    EXPECT_TRUE(Line()->Written().empty());
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Ничего не передано."))) << dialogs.LastText().toStdString();
    // No setting was recognised, so the port is back at its starting settings.
    EXPECT_EQ(form->ComPort.Settings(), TLineSettings{});
}

TEST_F(DiscoverWindowTest, ThePopUpChoosesTheListeningTime)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 1, .Serial = 9400001});
    QStringList offered;
    for (QAction* a : form->DiscoverListen->actions()) {
        offered << a->text();
        // The action's data is the time in milliseconds: 12000 for the "12 с" item.
        if (a->data().toInt() == 12000)
            a->setChecked(true);
    }
    EXPECT_EQ(offered, (QStringList{"Прослушивание линии: 6 с", "Прослушивание линии: 12 с", "Прослушивание линии: 30 с",
                                    "Прослушивание линии: 60 с"}));
    const qint64 began = clock.NowMs();
    form->BtDiscover->click();
    // The first byte written marks the end of listening.
    ASSERT_TRUE(RunUntil([this] { return Line() && !Line()->Written().empty(); }, 60'000));
    // a silent line: its 12 s at the first setting, once
    EXPECT_GE(clock.NowMs() - began, 12'000);
    // A second listening would bring the wait to 24'000 ms, far beyond this bound.
    EXPECT_LT(clock.NowMs() - began, 12'100);
    ASSERT_TRUE(RunUntil([this] { return form->Line.Idle(); }, 60'000));
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #1 : 09400001"}));
}

TEST_F(DiscoverWindowTest, ThePopUpChoosesEverySettingAndTheAllowance)
{
    // a detector answering in 80 ms is heard only with an allowance above that
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 1, .Serial = 9400001}).Faults.TurnaroundUs = 80'000;
    // Same address as the detector above but other settings, so only the serials tell the two
    // apart.
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 1, .Serial = 9400011, .Line = Even9600});
    // The data is in milliseconds, the turnaround in microseconds: 80'000 us is 80 ms, within the
    // 100 ms chosen.
    for (QAction* a : form->DiscoverAllowance->actions())
        if (a->data().toInt() == 100)
            a->setChecked(true);
    form->ActDiscoverAll->setChecked(true);
    // Going through every setting with the longer allowance gets an hour instead of the default
    // ten minutes.
    ASSERT_TRUE(Discover(3'600'000));
    EXPECT_FALSE(Questioned(QStringLiteral("Продолжить поиск приборов при этих настройках по остальным адресам?")));  // every setting: nothing to ask
    EXPECT_EQ(form->ComPort.Settings(), TLineSettings{});
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #1 : 09400001"}));
    // The detector at the other settings is named in the closing text only; the tree holds those
    // at the port's own settings.
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("#1 : 09400011 при 9600 / 8-Even-1")));
}

TEST_F(DiscoverWindowTest, StopLeavesTheTreeAsItWasAndTheLogFollowsItsNewestLine)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 1, .Serial = 9400001});
    // Outside the scan's settings, so it must be absent from the tree both before and after the
    // search.
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv12, .Address = 200, .Serial = 9500200, .Line = {1200, 8, TParity::pOdd}});
    ASSERT_TRUE(Scan());
    const QStringList before = TreeTexts();
    ASSERT_EQ(before, (QStringList{"СДВ-11", "  #1 : 09400001"}));
    bus.At(1)->Faults.Silent = true;  // found by nobody now: the search runs on
    form->BtDiscover->click();
    RunFor(1000);
    ExpectStatusSeenWhole();  // the listening's status too
    ASSERT_TRUE(RunUntil([this] { return Line() && Line()->Settings().BaudRate == 9600; }, 60'000));
    RunFor(500);
    form->BtFind->click();
    ASSERT_TRUE(form->Line.Idle());
    // Detector 1 is silent by now, so its entry can only be the one kept from the scan.
    EXPECT_EQ(TreeTexts(), before);
    EXPECT_EQ(form->ComPort.Settings(), TLineSettings{});
    ExpectLogFollowsItsNewestLine();
}

TEST_F(DiscoverWindowTest, APortThatRefusesEvenParityIsSearchedAtTheSettingsItTakes)
{
    // An empty string accepts the settings, a text refuses them. Odd is refused as well as Even,
    // and so is the 19200 / 8-Even-1 the port starts with.
    ports.SetRefuseSettings(PortName, [](const TLineSettings& s) {
        return s.Parity == TParity::pNone ? QString() : QStringLiteral("Порт не принимает настройку «чётность Even»");
    });
    const TLineSettings none9600{9600, 8, TParity::pNone, TStopBits::sbOne};
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 4, .Serial = 9400004, .Line = none9600});
    ASSERT_TRUE(Discover());
    // A refused setting is to be passed over without an error dialog interrupting the search.
    for (const ShownMessage& m : dialogs.messages)
        EXPECT_FALSE(m.Text.contains(QStringLiteral("Open Error"))) << m.Text.toStdString();
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #4 : 09400004"}));
    EXPECT_EQ(form->ComPort.Settings(), none9600);
    ASSERT_NE(Line(), nullptr);
    ASSERT_FALSE(Line()->Written().empty());
    EXPECT_EQ(bus.At(4)->RequestCount(), 1u);  // the probe at its settings
    // The refused setting has to be named in the closing text, and once only.
    EXPECT_EQ(dialogs.LastText().count(QStringLiteral("19200 / 8-Even-1")), 1) << dialogs.LastText().toStdString();
}

}  // namespace
}  // namespace sdv::test
