// The device panel tells how fresh its values are: its caption keeps the version
// and the state during automatic reading, and after a lost port or a read without
// answer it shows that its values are those of the last good read, and when that
// was, until the next good read.

#include "support/WindowFixture.h"

#include "app/widgets/ToolPanel.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

namespace sdv::test {
namespace {

class PanelFreshnessTest : public WindowFixture {
protected:
    PanelFreshnessTest() : detector(AddDetector(SimModel::Sdv11, 5)) {}

    // Every caption the panel shows while time runs for ms.
    QStringList CaptionsFor(int ms)
    {
        QStringList captions;
        clock.RunUntil(
            [&] {
                if (captions.isEmpty() || captions.back() != form->DevPanel->Caption())
                    captions << form->DevPanel->Caption();
                return false;
            },
            ms);
        return captions;
    }

    bool Stale() const { return form->LStale->isVisibleTo(form.get()); }
    QString ReadTime() const
    {
        return form->ClockZero.addMSecs(form->LastGoodReadMs).toString(QStringLiteral("HH:mm:ss"));
    }

    SimDetector& detector;
};

TEST_F(PanelFreshnessTest, CaptionKeepsVersionAndStateDuringAutomaticReading)
{
    ASSERT_TRUE(Scan());
    Read(5);
    const QString full = form->DevPanel->Caption();
    ASSERT_TRUE(full.contains(QStringLiteral(" (v"))) << qPrintable(full);
    ASSERT_TRUE(full.contains(QStringLiteral("  -  "))) << qPrintable(full);

    form->ActRenew->trigger();
    EXPECT_EQ(CaptionsFor(7000), QStringList{full});
    EXPECT_GE(ReadsHeard(detector), 4);
    form->ActReadStop->trigger();
}

TEST_F(PanelFreshnessTest, AnotherDetectorShowsItsOwnNodeUntilItAnswers)
{
    AddDetector(SimModel::Sdv11, 6);
    ASSERT_TRUE(Scan());
    Read(5);
    const QString five = form->DevPanel->Caption();
    Select(6);
    DoubleClick(NodePoint(Node(6)));
    EXPECT_EQ(form->DevPanel->Caption(), Node(6)->text(0)) << "not the caption of detector 5";
    RunUntilIdle();
    EXPECT_TRUE(form->DevPanel->Caption().startsWith(Node(6)->text(0) + QStringLiteral(" (v")));
    EXPECT_NE(form->DevPanel->Caption(), five);
}

TEST_F(PanelFreshnessTest, LostPortMarksTheValuesWithTheTimeOfTheLastGoodRead)
{
    ASSERT_TRUE(Scan());
    EXPECT_FALSE(Stale()) << "nothing read, nothing old";
    Read(5);
    EXPECT_FALSE(Stale());
    form->ActRenew->trigger();
    RunFor(1000);
    // automatic reading may have read again meanwhile: the mark names the last good read
    const QString conc = form->EditConc->text();
    const QString time = ReadTime();
    ASSERT_FALSE(time.isEmpty());
    ports.Unplug(PortName);
    RunFor(3000);

    EXPECT_TRUE(Stale());
    EXPECT_EQ(form->LStale->text(), QStringLiteral("Нет связи. Показания на ") + time);
    EXPECT_FALSE(form->LStale->toolTip().isEmpty());
    EXPECT_EQ(form->EditConc->text(), conc) << "the values stay";
    EXPECT_FALSE(form->TimerRead.Enabled());

    // back on the line: the next good read takes the mark away
    ports.Plug(PortName);
    ASSERT_TRUE(Scan());
    Read(5);
    EXPECT_FALSE(Stale());
}

TEST_F(PanelFreshnessTest, ReadWithoutAnswerMarksTheValuesUntilTheNextGoodRead)
{
    ASSERT_TRUE(Scan());
    Read(5);
    const std::int64_t first = form->LastGoodReadMs;
    const QString time = ReadTime();

    RunFor(2000);
    detector.Faults.Silent = true;
    Read(5);  // times out
    EXPECT_TRUE(Stale());
    EXPECT_TRUE(form->LStale->text().endsWith(time)) << qPrintable(form->LStale->text());
    EXPECT_EQ(form->LastGoodReadMs, first);

    // a second time-out keeps the time of the last good read
    RunFor(2000);
    Read(5);
    EXPECT_TRUE(form->LStale->text().endsWith(time));

    detector.Faults.Silent = false;
    Read(5);
    EXPECT_FALSE(Stale());
    EXPECT_GT(form->LastGoodReadMs, first);
}

TEST_F(PanelFreshnessTest, ScanProbesOfEmptyAddressesMarkNothing)
{
    ASSERT_TRUE(Scan());
    Read(5);
    ASSERT_TRUE(Scan());  // 246 addresses time out
    EXPECT_FALSE(Stale());
}

}  // namespace
}  // namespace sdv::test
