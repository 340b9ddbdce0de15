// "Поиск настроек линии" in the main window: the button beside the port, "Стоп" on the
// find button while it runs, its questions, the tree filled as by a scan and the port
// left at the settings found, shown in the status bar.

#include "support/WindowFixture.h"

#include "app/widgets/ToolPanel.h"
#include "link/PortText.h"
#include "operations/core/ops/DiscoverOp.h"
#include "sim/SimLine.h"

#include <QAction>
#include <QActionGroup>
#include <QToolButton>

namespace sdv::test {
namespace {

const TLineSettings Even9600{9600, 8, TParity::pEven, TStopBits::sbOne};

class DiscoverWindowTest : public WindowFixture {
protected:
    bool Discover(int limitMs = 600'000)
    {
        form->BtDiscover->click();
        if (form->Line.Idle())
            return false;
        return RunUntil([this] { return form->Line.Idle(); }, limitMs);
    }
    bool Questioned(const QString& text) const
    {
        for (const ShownMessage& m : dialogs.messages)
            if (m.Buttons == TMsgButtons::YesNo && m.Text.contains(text))
                return true;
        return false;
    }
};

TEST_F(DiscoverWindowTest, GoingOnAtTheSettingsFoundFillsTheTreeAndLeavesThePortThere)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 2, .Serial = 9400002, .Line = Even9600});
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv12, .Address = 30, .Serial = 9500030, .Line = Even9600});
    EXPECT_TRUE(form->FindPanel->isAncestorOf(form->BtDiscover));
    dialogs.onMessage = [this](const ShownMessage& m) {
        // while it runs: "Стоп" on the find button, the button itself off
        if (m.Text.endsWith(DiscoverText::GoOn)) {
            EXPECT_TRUE(m.Text.startsWith(QStringLiteral("Найден прибор #2 : 09400002 при 9600 / 8-Even-1.")))
                << m.Text.toStdString();
            EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
            EXPECT_FALSE(form->ActDiscover->isEnabled());
        }
    };
    ASSERT_TRUE(Discover());
    EXPECT_TRUE(Questioned(DiscoverText::GoOn));
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #2 : 09400002", "СДВ-12", "  #30 : 09500030"}));
    EXPECT_EQ(form->ComPort.Settings(), Even9600);
    EXPECT_EQ(Line()->Settings(), Even9600);
    EXPECT_TRUE(Status(0).endsWith(PortSettingsText(Even9600))) << Status(0).toStdString();
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Найдено при ") + PortSettingsText(Even9600)));
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    EXPECT_TRUE(form->ActDiscover->isEnabled());
    // the detectors answer at the settings the port was left at
    Read(30);
    EXPECT_EQ(ReadsHeard(*bus.At(30)), 1);
}

TEST_F(DiscoverWindowTest, StopOnTheFindButtonEndsItWithThePortAsItWas)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 200, .Line = {1200, 8, TParity::pOdd}});
    form->BtDiscover->click();
    ASSERT_TRUE(RunUntil([this] { return Line() && Line()->Settings().BaudRate == 9600; }, 60'000));
    RunFor(200);
    // what is tried, the time gone and what is left
    EXPECT_TRUE(Status(3).startsWith(QStringLiteral("Поиск настроек: 9600 / 8-Even-1, адрес "))) << Status(3).toStdString();
    EXPECT_TRUE(Status(3).contains(QStringLiteral("(прошло 0:")) && Status(3).contains(QStringLiteral("осталось около ")))
        << Status(3).toStdString();
    const std::size_t sent = Line()->Written().size();
    form->BtFind->click();
    EXPECT_TRUE(form->Line.Idle());
    EXPECT_EQ(form->ComPort.Settings(), TLineSettings{});
    EXPECT_TRUE(dialogs.LastText().startsWith(DiscoverText::Stopped));
    RunFor(5000);
    EXPECT_EQ(Line()->Written().size(), sent);
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
}

TEST_F(DiscoverWindowTest, AnotherMasterIsNamedAndNothingGoesOutWhenTheUserDeclines)
{
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 3});
    SimPoller poller(clock, bus, SimPollerSpec{TLineSettings{}, {3}, 250, 0, 2});
    dialogs.answers = {TMsgResult::No};
    ASSERT_TRUE(Discover());
    EXPECT_TRUE(Questioned(DiscoverText::Insist));
    EXPECT_TRUE(Questioned(DiscoverText::OtherMaster + PortSettingsText(TLineSettings{})));
    ASSERT_NE(Line(), nullptr);
    EXPECT_TRUE(Line()->Written().empty());
    EXPECT_TRUE(dialogs.LastText().contains(DiscoverText::NothingSent));
    EXPECT_TRUE(TreeTexts().isEmpty());
}

TEST_F(DiscoverWindowTest, ThePopUpChoosesEverySettingAndTheAllowance)
{
    // a detector answering in 80 ms is heard only with an allowance above that
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 1, .Serial = 9400001}).Faults.TurnaroundUs = 80'000;
    AddDetector(SimDetectorSpec{.Model = SimModel::Sdv11, .Address = 1, .Serial = 9400011, .Line = Even9600});
    for (QAction* a : form->DiscoverAllowance->actions())
        if (a->data().toInt() == 100)
            a->setChecked(true);
    form->ActDiscoverAll->setChecked(true);
    ASSERT_TRUE(Discover(3'600'000));
    EXPECT_FALSE(Questioned(DiscoverText::GoOn));  // every setting: nothing to ask
    EXPECT_EQ(form->ComPort.Settings(), TLineSettings{});
    EXPECT_EQ(TreeTexts(), (QStringList{"СДВ-11", "  #1 : 09400001"}));
    EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("#1 : 09400011 при ") + PortSettingsText(Even9600)));
}

}  // namespace
}  // namespace sdv::test
