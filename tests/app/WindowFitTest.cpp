// The windows on a laptop screen of 1366 x 768: the main window takes the screen's
// height with room for a title bar, folded or unfolded, its exchange log showing
// whole lines in what the sections leave, its device panel scrolling where that is
// not enough, with the panel's caption in view; the secondary windows open beside
// it, not over it.

#include "MainFixture.h"
#include "support/CaseName.h"

#include "app/WindowFit.h"
#include "app/widgets/DeviceBox.h"
#include "app/widgets/TrendChart.h"
#include "service/UnitLog.h"
#include "app/widgets/ToolPanel.h"
#include "app/widgets/ExchangeLogView.h"

#include <QGuiApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeWidget>

#include <utility>
#include <vector>

namespace sdv::test {
namespace {

// Room on the test screen (1366 x 768, no desktop panel reported) for the client
// area: the screen's height less room for a title bar.
constexpr int LaptopClientRoom = 768 - 40;

// The lines of the exchange log that stand in its view, each as (top, bottom) in the
// view's coordinates: every line the view shows, cut or whole. (The text view keeps a
// pixel row below the lines that fill it; what shows of the next line there is the
// blank top row of its line box, not counted.)
std::vector<std::pair<int, int>> LinesInView(const QPlainTextEdit* log)
{
    std::vector<std::pair<int, int>> out;
    const int height = log->viewport()->height();
    for (QTextBlock b = log->document()->firstBlock(); b.isValid(); b = b.next()) {
        const QRect r = log->cursorRect(QTextCursor(b));
        if (r.bottom() >= 0 && r.top() < height - 1)
            out.emplace_back(r.top(), r.bottom());
    }
    return out;
}

// The log shows whole lines, at its start and scrolled to its end.
void ExpectWholeLines(QPlainTextEdit* log, std::size_t atLeast)
{
    log->clear();
    for (int i = 0; i < 60; ++i)
        log->appendPlainText(QStringLiteral("Прибор:1  Функция:03  Регистр:%1 = 0000").arg(i, 4, 16, QLatin1Char('0')));
    for (const bool end : {false, true}) {
        SCOPED_TRACE(end ? "at the end" : "at the start");
        log->verticalScrollBar()->setValue(end ? log->verticalScrollBar()->maximum() : 0);
        const auto lines = LinesInView(log);
        EXPECT_GE(lines.size(), atLeast);
        for (const auto& [top, bottom] : lines) {
            EXPECT_GE(top, 0);
            EXPECT_LT(bottom, log->viewport()->height());
        }
    }
}

TEST_F(MainWindowTest, WindowFitsTheLaptopScreenFoldedAndUnfolded)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1366, 768));
    form->show();
    TToolSection* trend = form->DevPanel->Section(5);
    for (const bool folded : {true, false}) {
        SCOPED_TRACE(folded ? "trend folded" : "trend unfolded");
        trend->SetCollapsed(folded);
        // the window takes the height the screen has, no more
        EXPECT_EQ(form->height(), LaptopClientRoom);
        // every section is there; the exchange log gives up what the sections lack,
        // down to a few lines, and only then does the panel scroll
        EXPECT_EQ(form->DevScroll->widget(), form->DevPanel);
        EXPECT_EQ(form->DevPanel->height(), std::max(form->DevPanel->LeastHeight(), form->DevScroll->height()));
        EXPECT_EQ(form->DevScroll->verticalScrollBar()->maximum(),
                  form->DevPanel->height() - form->DevScroll->viewport()->height());
        const bool scrolls = !folded;
        EXPECT_EQ(form->DevScroll->verticalScrollBar()->maximum() > 0, scrolls);
        EXPECT_EQ(form->DevScroll->verticalScrollBar()->isVisible(), scrolls);
        // the scroll bar covers nothing of the panel: the window is wider by it
        EXPECT_EQ(form->DevScroll->viewport()->width(), 504);
        EXPECT_EQ(form->width(), 721 + (scrolls ? form->DevScroll->verticalScrollBar()->width() : 0));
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
        // the exchange log within its section, showing whole lines, no line's room left unused
        TToolSection* section = form->DevPanel->Section(4);
        const QRect log = form->Log->geometry();
        EXPECT_LE(log.bottom(), section->height() - 1);
        ExpectWholeLines(form->Log, 3);
        const auto lines = LinesInView(form->Log);
        ASSERT_FALSE(lines.empty());
        EXPECT_LT(section->height() - log.bottom() - 1, lines.front().second - lines.front().first + 1);
    }
    // the trend scrolled into view is all there
    form->DevScroll->ensureWidgetVisible(form->TrendChart);
    const QRect shown(QPoint(0, form->DevScroll->verticalScrollBar()->value()), form->DevScroll->viewport()->size());
    EXPECT_TRUE(shown.contains(QRect(form->TrendChart->mapTo(form->DevPanel, QPoint(0, 0)), form->TrendChart->size())));
}

TEST_F(MainWindowTest, PanelCaptionStaysInViewWhileThePanelScrolls)
{
    form->show();
    form->DevPanel->setEnabled(true);
    form->DevPanel->SetCaption(QStringLiteral("#5 : 09412345 (v08.45)  -  Рабочий режим"));
    form->DevPanel->Section(5)->SetCollapsed(false);
    QScrollBar* bar = form->DevScroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 100);
    const QRect top(form->DevScroll->mapTo(form.get(), QPoint(0, 0)), QSize(504, TToolPanel::CaptionHeight));
    // the caption bar as the panel draws it unscrolled
    bar->setValue(0);
    const QImage own = form->DevPanel->grab(QRect(0, 0, 504, TToolPanel::CaptionHeight)).toImage();
    for (const int value : {0, bar->maximum() / 2, bar->maximum()}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        EXPECT_EQ(form->grab(top).toImage(), own);
    }
    // without the pinned bar the top of the scrolled view is another part of the panel
    form->DevCaption->hide();
    EXPECT_NE(form->grab(top).toImage(), own);
    form->DevCaption->show();

    // a new caption, and the panel disabled, show at once; a hidden panel takes it along
    form->DevPanel->SetCaption(QStringLiteral("#6 : 08600107 (v06.13)  -  Ошибка"));
    form->DevPanel->setEnabled(false);
    bar->setValue(0);
    const QImage changed = form->DevPanel->grab(QRect(0, 0, 504, TToolPanel::CaptionHeight)).toImage();
    EXPECT_NE(changed, own);
    bar->setValue(bar->maximum());
    EXPECT_EQ(form->grab(top).toImage(), changed);
    form->DevPanel->hide();
    EXPECT_FALSE(form->DevCaption->isVisible());
    form->DevPanel->show();
    EXPECT_TRUE(form->DevCaption->isVisible());
}

TEST_F(MainWindowTest, WindowStartsCentredWithRoomForItsTitleBar)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(form->y(), 0);
    EXPECT_LE(form->y() + 40 + form->height(), screen.height());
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
