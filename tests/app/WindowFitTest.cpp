// The windows on a laptop screen of 1366 x 768: the main window fits with a title bar
// and a desktop panel, folded or unfolded, its device panel scrolling where the
// screen is too low; the secondary windows open beside it, not over it.

#include "MainFixture.h"
#include "support/CaseName.h"

#include "app/WindowFit.h"
#include "app/widgets/DeviceBox.h"
#include "app/widgets/TrendChart.h"
#include "service/UnitLog.h"
#include "app/widgets/ToolPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv::test {
namespace {

// Room on the test screen (1366 x 768 with no panel reported) for the client area:
// a title bar of 40 and a desktop panel of 32 are kept free.
constexpr int LaptopClientRoom = 768 - 40 - 32;

TEST_F(MainWindowTest, WindowFitsTheLaptopScreenFoldedAndUnfolded)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1366, 768));
    form->show();
    TToolSection* trend = form->DevPanel->Section(5);
    for (const bool folded : {true, false}) {
        SCOPED_TRACE(folded ? "trend folded" : "trend unfolded");
        trend->SetCollapsed(folded);
        EXPECT_LE(form->height(), LaptopClientRoom);
        // every section is there, in a panel that scrolls
        EXPECT_EQ(form->DevPanel->height(), form->DevPanel->ContentHeight());
        EXPECT_EQ(form->DevScroll->widget(), form->DevPanel);
        EXPECT_GT(form->DevScroll->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(form->DevScroll->verticalScrollBar()->maximum(),
                  form->DevPanel->height() - form->DevScroll->viewport()->height());
        // the scroll bar covers nothing of the panel: the window is wider by it
        EXPECT_EQ(form->DevScroll->viewport()->width(), 504);
        EXPECT_EQ(form->width(), 721 + form->DevScroll->verticalScrollBar()->width());
        EXPECT_TRUE(form->DevScroll->verticalScrollBar()->isVisible());
        // the status bar at the bottom, the port list above it on the screen
        EXPECT_EQ(form->StatBar->geometry().bottom() + 1, form->height());
        EXPECT_EQ(form->FindPanel->geometry().bottom() + 1, form->StatBar->y());
        EXPECT_EQ(form->DevScroll->geometry().bottom() + 1, form->StatBar->y());
        const QTreeWidget* tree = form->DevTree;
        EXPECT_GE(tree->height(), TToolPanel::MinStretchBody);
        EXPECT_TRUE(form->FindPanel->rect().contains(
            QRect(form->ComBox->mapTo(form->FindPanel, QPoint(0, 0)), form->ComBox->size())));
        // the calibration buttons keep to the right edge
        EXPECT_EQ(form->BtClbInit->geometry().right(), form->width() - 2);
    }
    // the trend scrolled into view is all there
    form->DevScroll->ensureWidgetVisible(form->TrendChart);
    const QRect shown(QPoint(0, form->DevScroll->verticalScrollBar()->value()), form->DevScroll->viewport()->size());
    EXPECT_TRUE(shown.contains(QRect(form->TrendChart->mapTo(form->DevPanel, QPoint(0, 0)), form->TrendChart->size())));
}

TEST_F(MainWindowTest, WindowStartsCentredWithRoomForItsTitleBar)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(form->y(), 0);
    EXPECT_LE(form->y() + 40 + form->height(), screen.height() - 32);
    EXPECT_NEAR(form->x() + form->width() / 2, screen.width() / 2, 1);
}

TEST_F(MainWindowTest, EventLogWindowOpensBesideTheMainWindowOnce)
{
    form->show();
    auto* log = new TFormLog(form.get(), &dialogs);
    OpenBeside(log, form.get());
    log->show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_FALSE(log->frameGeometry().intersects(form->frameGeometry()));
    EXPECT_TRUE(screen.contains(log->frameGeometry()));
    EXPECT_TRUE(screen.contains(form->frameGeometry()));
    // shown again after the user moved it: it stays where the user put it
    log->hide();
    log->move(40, 50);
    log->show();
    EXPECT_EQ(log->pos(), QPoint(40, 50));
}

struct BesideCase {
    const char* Name;
    QRect Main;
    QSize Frame;
    QRect Window;
    QPoint MainAfter;
};

void PrintTo(const BesideCase& c, std::ostream* os) { *os << c.Name; }

class PlaceBesideTest : public ::testing::TestWithParam<BesideCase> {};

TEST_P(PlaceBesideTest, WindowGoesBesideTheMainWindow)
{
    const BesideCase& c = GetParam();
    const QRect screen(0, 0, 1366, 740);
    const TBesidePlace p = PlaceBeside(screen, c.Main, c.Frame, 300);
    EXPECT_EQ(p.Window, c.Window);
    EXPECT_EQ(p.Main, c.MainAfter);
    EXPECT_TRUE(screen.contains(p.Window));
    EXPECT_FALSE(p.Window.intersects(QRect(p.Main, c.Main.size())));
}

const BesideCase BesideCases[] = {
    {"RoomOnTheRight", {0, 10, 740, 700}, {600, 400}, {740, 10, 600, 400}, {0, 10}},
    {"RoomOnlyOnTheLeft", {700, 10, 660, 700}, {600, 400}, {100, 10, 600, 400}, {700, 10}},
    {"CentredMainMovesLeftAndTheWindowNarrows", {313, 20, 740, 700}, {780, 420}, {740, 20, 626, 420}, {0, 20}},
    {"TallWindowKeptOnTheScreen", {0, 300, 740, 400}, {500, 600}, {740, 140, 500, 600}, {0, 300}},
};

INSTANTIATE_TEST_SUITE_P(Cases, PlaceBesideTest, ::testing::ValuesIn(BesideCases), CaseName<BesideCase>);

}  // namespace
}  // namespace sdv::test
