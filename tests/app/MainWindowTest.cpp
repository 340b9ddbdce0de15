// The main window's own behaviour: the centred message box, the error display,
// closing (scan stopped, port closed, records freed, in this order), the node
// helpers and the help action.

#include "MainFixture.h"

#include "app/UnitAbout.h"
#include "app/widgets/ToolPanel.h"
#include "support/HoldLine.h"

#include <QAction>
#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <stdexcept>

namespace sdv::test {
namespace {

// Drives the main window through direct calls, triggered actions and simulated mouse events, then
// checks the state it leaves behind. Boxes and error texts land in the recording dialogs of the
// fixture, where the tests read back position, text, kind and buttons. The closing tests pair a
// step recorder with an open port and a held scan line, so that both the order and the state at
// each step can be compared as strings. The help box tests use a derived fixture that adds the box
// as a child of the window. Geometry is computed from the actual window size, because that depends
// on the screen.
TEST_F(MainWindowTest, MessageBoxIsCentredOnTheWindowWhereverItStands)
{
    // the window on the laptop screen: 721 and the device panel's scroll bar wide
    // (an odd width: its half rounded toward zero), as high as the screen lets it
    ASSERT_EQ(form->width() % 2, 1);
    // The size is halved before the position is added, so a negative position takes no part in the
    // rounding. With a width of 721 and a left edge of -101 the box starts at -101 + 360 - 150 =
    // 109.
    const int halfW = form->width() / 2;
    const int halfH = form->height() / 2;
    const struct {
        QPoint at;
        QPoint box;
    } rows[] = {
        {{100, 200}, {100 + halfW - 150, 200 + halfH - 50}},
        {{0, 0}, {halfW - 150, halfH - 50}},
        {{-101, -333}, {-101 + halfW - 150, -333 + halfH - 50}},
        {{1500, 7}, {1500 + halfW - 150, 7 + halfH - 50}},
    };
    for (const auto& r : rows) {
        form->move(r.at);
        EXPECT_EQ(form->MessagePos(), r.box);
        // Called with the text alone, so the checks below also fix the defaults: information kind
        // and a single OK button.
        EXPECT_EQ(form->ShowMessage("Ошибка записи!"), TMsgResult::Ok);
        // Must be an ASSERT, since back() on an empty list is undefined.
        ASSERT_FALSE(dialogs.messages.empty());
        EXPECT_EQ(dialogs.messages.back().Pos, r.box);
        EXPECT_EQ(dialogs.messages.back().Text, "Ошибка записи!");
        EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Information);
        EXPECT_EQ(dialogs.messages.back().Buttons, TMsgButtons::Ok);
    }
}

TEST_F(MainWindowTest, QuestionsAnswerYesOrNo)
{
    // The answers are handed out in this order, one for each question.
    dialogs.answers = {TMsgResult::Yes, TMsgResult::No};
    EXPECT_TRUE(form->Confirm("Установить показания в 0?"));
    EXPECT_FALSE(form->Confirm("Сбросить градуировку?"));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].Kind, TMsgKind::Confirmation);
    EXPECT_EQ(dialogs.messages[0].Buttons, TMsgButtons::YesNo);

    // Ok is not among the two scripted answers, so this result does not come from that list.
    EXPECT_EQ(form->ShowMessage("x", TMsgKind::Warning, TMsgButtons::OkCancel), TMsgResult::Ok);
    EXPECT_EQ(dialogs.messages.back().Kind, TMsgKind::Warning);
}

TEST_F(MainWindowTest, ErrorEscapingAHandlerIsShownAndTheProgramGoesOn)
{
    form->Guarded([] { throw std::runtime_error("Device \"COM7\" Open Error !!!\rno such port"); });
    // An int carries no message text, so all that can be reported is an empty string; the entry
    // must still be added.
    form->Guarded([] { throw 42; });
    bool ran = false;
    form->Guarded([&] { ran = true; });
    EXPECT_TRUE(ran);
    // Exactly two entries: the third, successful call reports nothing. The ASSERT also guards the
    // indexing below.
    ASSERT_EQ(dialogs.errors.size(), 2);
    EXPECT_EQ(dialogs.errors[0], "Device \"COM7\" Open Error !!!\rno such port");
    EXPECT_EQ(dialogs.errors[1], "");  // an error that is not an exception: empty message
    // Errors take their own path to the user and must not show up as ordinary messages.
    EXPECT_TRUE(dialogs.messages.empty());
}

// Records the order of the closing steps as they happen.
struct CloseOrder {
    QStringList steps;
    // Call this before closing starts. Both handlers keep a pointer to this recorder and a
    // reference to the window, so both must be alive whenever a step can still fire.
    void Watch(TFormMain& form)
    {
        // Each step stores the state at the moment it fires, not only its name; that is how the
        // test can tell what had already been released.
        QObject::connect(form.ActStop, &QAction::triggered, [this, &form] {
            steps << QStringLiteral("stop port=%1 records=%2 mouse=%3")
                         .arg(form.ComPort.Active())
                         .arg(form.Devices.Count())
                         .arg(form.CursorMouse != nullptr);
        });
        // This is an assignment, not a connection: it replaces whatever handler OnClose held.
        form.ComPort.OnClose = [this, &form] {
            steps << QStringLiteral("close records=%1").arg(form.Devices.Count());
        };
    }
};

TEST_F(MainWindowTest, ClosingDuringAScanStopsItThenClosesThePortThenFreesTheRecords)
{
    ASSERT_TRUE(form->ComPort.SetActive(true));
    form->Devices.Create(5, 0, 9400001);
    form->Devices.Create(247, 3, 100);
    // Makes the line count as busy with a scan. Without it closing would have nothing to stop and
    // the first expected step would be absent.
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Scan, -1));
    CloseOrder order;
    order.Watch(*form);

    form->FormClose();

    // At the stop the port is still open and both records exist, while CursorMouse is already
    // null. Both records are still there when the port closes, so they are freed only after that.
    EXPECT_EQ(order.steps, QStringList({"stop port=1 records=2 mouse=0", "close records=2"}));
    EXPECT_FALSE(form->ComPort.Active());
    EXPECT_EQ(form->Devices.Count(), 0);
    EXPECT_EQ(form->CursorMouse, nullptr);
}

TEST_F(MainWindowTest, ClosingWithoutAScanDoesNotStopOne)
{
    ASSERT_TRUE(form->ComPort.SetActive(true));
    form->Devices.Create(12, 1, 9500000);
    CloseOrder order;
    order.Watch(*form);

    // Goes through the widget's close() instead of calling FormClose directly, so the same order
    // is checked along the path a user takes.
    ASSERT_TRUE(form->close());

    // The single entry shows that the stop action was not triggered, and that the record outlived
    // the closing of the port.
    EXPECT_EQ(order.steps, QStringList({"close records=1"}));
    EXPECT_EQ(form->Devices.Count(), 0);
}

TEST_F(MainWindowTest, ClosingTheWindowRunsFormCloseOnceAndReportsIt)
{
    form->Devices.Create(3, 0, 9400003);
    int closed = 0;
    QObject::connect(form.get(), &TFormMain::Closed, [&] { ++closed; });
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(form->Devices.Count(), 0);
    // A record made after the first close serves as a probe: if FormClose ran a second time, the
    // count would fall back to 0.
    form->Devices.Create(4, 0, 9400004);
    form->close();  // a second close changes nothing
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(form->Devices.Count(), 1);
}

TEST_F(MainWindowTest, DestroyingTheWindowWithAnOpenPortIsClean)
{
    ASSERT_TRUE(form->ComPort.SetActive(true));
    form->Devices.Create(9, 2, 9600000);
    // Leaves automatic reading switched on, so that destruction has a live timer to deal with as
    // well as an open port.
    form->TimerRead.SetEnabled(true);
    const std::size_t shown = dialogs.messages.size();
    form.reset();
    // The global pointer must be cleared with the window, or later users would follow it into
    // freed memory.
    EXPECT_EQ(FormMain, nullptr);
    // nothing left that fires into the window: no timer of it still runs (automatic
    // reading would every 2 s), and nothing is told
    clock.RunFor(5000);
    EXPECT_EQ(clock.Pending(), 0u);
    EXPECT_EQ(dialogs.messages.size(), shown);
}

TEST_F(MainWindowTest, TreeNodesKeepTheirAddressAndImage)
{
    auto* family = new QTreeWidgetItem(form->DevTree, QStringList{"СДВ-11"});
    auto* device = new QTreeWidgetItem(family, QStringList{"#12 : 09499999"});
    // -1 stands for "no address", both for a node that was never given one and for a null node.
    EXPECT_EQ(TFormMain::NodeAddress(family), -1);
    EXPECT_EQ(TFormMain::NodeAddress(nullptr), -1);
    TFormMain::SetNodeAddress(device, 12);
    EXPECT_EQ(TFormMain::NodeAddress(device), 12);
    // Setting again overwrites. 200 is above 127, so it would come back negative if it were kept
    // in a signed byte.
    TFormMain::SetNodeAddress(device, 200);
    EXPECT_EQ(TFormMain::NodeAddress(device), 200);

    // An address does not imply an image: until one is set the index reads -1, which keeps it
    // apart from the valid index 0.
    EXPECT_EQ(TFormMain::NodeImage(device), -1);
    form->SetNodeImage(family, 1);
    form->SetNodeImage(device, 0);
    EXPECT_EQ(TFormMain::NodeImage(family), 1);
    EXPECT_EQ(TFormMain::NodeImage(device), 0);
    EXPECT_FALSE(device->icon(0).isNull());
    form->SetNodeImage(device, 8);
    EXPECT_EQ(TFormMain::NodeImage(device), 8);
    // Compares the pixels, because a stored index of 8 alone would not prove that the icon was
    // changed with it.
    EXPECT_EQ(device->icon(0).pixmap(24, 24).toImage(), form->ImageList24.Pixmap(8).toImage());
}

TEST_F(MainWindowTest, MouseOnTheTreeReachesItsHandlers)
{
    auto* family = new QTreeWidgetItem(form->DevTree, QStringList{"СДВ-11"});
    auto* device = new QTreeWidgetItem(family, QStringList{"#12 : 09499999"});
    TFormMain::SetNodeAddress(device, 12);
    // A child of a collapsed node has no visible rectangle, so there would be no point to click
    // on.
    form->DevTree->expandAll();
    form->show();
    QWidget* viewport = form->DevTree->viewport();
    // a point on the node's text
    const auto on = [&](QTreeWidgetItem* node) {
        const QRect r = form->DevTree->visualItemRect(node);
        return QPoint(r.left() + 4, r.center().y());
    };

    QTest::mouseClick(viewport, Qt::LeftButton, {}, on(family));
    EXPECT_EQ(form->ClickedNode, family);
    // A left click on the family node is noted as clicked but selects no device; the right click
    // below sets both pointers.
    EXPECT_EQ(form->SelectedNode, nullptr);
    QTest::mouseClick(viewport, Qt::RightButton, {}, on(device));
    EXPECT_EQ(form->ClickedNode, device);
    EXPECT_EQ(form->SelectedNode, device);

    // a double click ends a running scan
    ASSERT_TRUE(HoldLine(form->Line, TLineOp::Scan, -1));
    int stops = 0;
    QObject::connect(form->ActStop, &QAction::triggered, [&] { ++stops; });
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, on(device));
    // The simulated double click also sends ordinary presses, so only a minimum number of stops is
    // required.
    EXPECT_GE(stops, 1);
}

TEST_F(MainWindowTest, LogSectionFoldsAndUnfolds)
{
    TToolSection* log = form->DevPanel->Section(4);
    const int before = form->DevPanel->ContentHeight();
    log->SetCollapsed(true);
    EXPECT_TRUE(log->Collapsed());
    EXPECT_EQ(log->height(), TToolSection::CaptionHeight);
    // Unfolded, the log section counts as 100 in the content height; folded, only its caption
    // counts.
    EXPECT_EQ(form->DevPanel->ContentHeight(), before - 100 + TToolSection::CaptionHeight);
    log->SetCollapsed(false);
    // unfolded, it takes what the panel leaves it (the design's 100 where the screen has room)
    EXPECT_EQ(log->height(), 100 - (form->DevPanel->ContentHeight() - form->DevPanel->height()));
    // Shrinking has a floor: the caption and a minimum body stay visible even on a low screen.
    EXPECT_GE(log->height(), TToolSection::CaptionHeight + TToolPanel::MinStretchBody);
    EXPECT_TRUE(log->isAncestorOf(form->Log));
}

class HelpBoxTest : public MainWindowTest {
protected:
    // The window has to exist by now, since it becomes the parent. Constructing the box also sets
    // the global AboutBox, which the help action depends on.
    void SetUp() override { box = new TAboutBox(form.get()); }
    TAboutBox* box = nullptr;  // owned by the main window

    // Reads both frames at the time of the call, so call it after the move being tested. Each size
    // is halved on its own: a window 720 wide and a box 299 wide give 360 - 149 = 211, while
    // halving the difference of 421 would give 210.
    QPoint Expected() const
    {
        const QRect m = form->frameGeometry();
        const QRect b = box->frameGeometry();
        return {m.x() + m.width() / 2 - b.width() / 2, m.y() + m.height() / 2 - b.height() / 2};
    }
};

TEST_F(HelpBoxTest, HoldsTheThirteenHintsToTheLetter)
{
    EXPECT_EQ(AboutBox, box);
    EXPECT_EQ(box->objectName(), "AboutBox");
    EXPECT_EQ(box->windowTitle(), "Помощь");
    EXPECT_EQ(box->size(), QSize(299, 263));
    EXPECT_EQ(box->Panel1->geometry(), QRect(8, 8, 281, 209));
    EXPECT_TRUE(box->Panel1->isAncestorOf(box->Memo1));
    EXPECT_TRUE(box->Memo1->isReadOnly());
    EXPECT_EQ(box->OKButton->text(), "OK");
    EXPECT_EQ(box->OKButton->geometry(), QRect(111, 230, 75, 25));
    EXPECT_TRUE(box->OKButton->isDefault());

    const QStringList expected{
        "1. Начать поиск приборов (\"Поиск\").",
        "2. После обнаружения необходимых приборов ",
        "остановить поиск (\"Стоп\").",
        "3. Установить указатель на одном из приборов, ",
        "нажать \"Читать\" для автоматического обновления ",
        "данных.",
        "4. Изменение настроек в приборе производится ",
        "только при отключенном режиме чтения.",
        "5. Градуировка может проводится при режиме ",
        "чтения.",
        "6. Дополнительное меню работы с логом событий ",
        "прибора вызывается нажатием правой кнопки ",
        "\"мышки\".",
    };
    // toPlainText returns only real line breaks, not visual wrapping, so the comparison is exact
    // down to the trailing blanks of some lines.
    EXPECT_EQ(box->Memo1->toPlainText().split(QLatin1Char('\n')), expected);
    EXPECT_EQ(TAboutBox::HelpLines(), expected);
}

TEST_F(HelpBoxTest, HelpShowsTheBoxNotModalCentredOnTheMainWindow)
{
    form->move(100, 200);
    form->show();
    form->ActHelp->trigger();
    ASSERT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->frameGeometry().topLeft(), Expected());
    // 100 + 721/2 - 299/2 = 311, 200 + 739/2 - 263/2 = 438 when the frames add nothing
    if (form->frameGeometry() == form->geometry() && box->frameGeometry() == box->geometry()) {
        EXPECT_EQ(box->pos(), QPoint(311, 438));
    }

    // shown again while visible: stays where it is (no new centring)
    form->move(400, 50);
    form->ActHelpExecute();
    EXPECT_TRUE(box->isVisible());
    // Expected() now follows the moved window, so a difference proves that the visible box was
    // left alone.
    EXPECT_NE(box->frameGeometry().topLeft(), Expected());

    // OK hides it; the next showing centres it on the moved window
    box->OKButton->click();
    EXPECT_FALSE(box->isVisible());
    form->ActHelp->trigger();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->frameGeometry().topLeft(), Expected());
}

TEST_F(HelpBoxTest, CentringRoundsTheHalvesTowardZero)
{
    form->move(-77, -5);
    // Called directly, so the centring is tested without putting the box on the screen.
    box->FormShow();
    const QRect m = form->frameGeometry();
    const QRect b = box->frameGeometry();
    EXPECT_EQ(box->frameGeometry().topLeft(),
              QPoint(-77 + m.width() / 2 - b.width() / 2, -5 + m.height() / 2 - b.height() / 2));
}

TEST_F(MainWindowTest, HelpWithoutAHelpBoxDoesNothing)
{
    // The precondition of the test: this fixture creates no help box, so the action meets a null
    // pointer.
    ASSERT_EQ(AboutBox, nullptr);
    form->ActHelp->trigger();
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

}  // namespace
}  // namespace sdv::test
