/*
 * Builds the main window on the services handed to it, connects its widgets, timers, Modbus master
 * and port to handler methods, and takes all of that down again in a fixed order. Input from the
 * user, a timer or the port arrives as a callback, passes through Guarded in nearly all cases, and
 * lands in a method of the window, so an exception ends in an error box and not in the event loop.
 * Closing may take more than one attempt: closeEvent asks the running operation to end and refuses
 * to close until the line is idle, after which FormClose runs once. The destructor then cuts the
 * callbacks before anything they use is destroyed.
 */
#include "app/UnitMain.h"

#include "app/PortFailure.h"
#include "app/UnitAbout.h"
#include "app/widgets/DeviceBox.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "link/PortText.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>

#include <exception>

namespace sdv {

// Set at the start of the window's constructor and cleared in its destructor, so code using it
// outside that span must expect null.
TFormMain* FormMain = nullptr;

QPoint TMouse::CursorPos() const { return QCursor::pos(); }

namespace {

// Two separate data slots on column 0 of a tree node, so storing an image index leaves the node's
// address untouched.
constexpr int NodeAddressRole = Qt::UserRole + 1;
constexpr int NodeImageRole = Qt::UserRole + 2;

}  // namespace

// ==================================================================== construction

TFormMain::TFormMain(TServices& services, QWidget* parent)
    : QWidget(parent),
      TWindowLine(services),
      TLineState(Wire.Owner()),
      services_(services),
      TimerFind(services.Clock, 1000),
      TimerRead(services.Clock, 2000),
      TimerReadOnes(services.Clock, 500),
      Timer5sec(services.Clock, 15000),
      TimerProgress(services.Clock, 200),
      ImageList16(MakeImageList16()),
      ImageList24(MakeImageList24())
{
    // Assigned before the panels are built, so code reached during the rest of the construction
    // can already find the window here, though its widgets may still be null.
    FormMain = this;

    // ----- the window
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(QStringLiteral("SDV Tool 2.7.4"));
    // CustomizeWindowHint drops the default title bar buttons, leaving just those listed: a system
    // menu and a close button, with no minimize or maximize.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setWindowIcon(AppIcon());
    setFont(WindowFont());
    setFixedSize(ClientWidth, ClientHeight);

    // ----- non-visual components
    SaveDialog.DefaultExt = QStringLiteral("log");
    SaveDialog.Filter = QStringLiteral("log|*.log");
    TrendSaveDialog.DefaultExt = QStringLiteral("csv");
    TrendSaveDialog.Filter = QStringLiteral("csv|*.csv");
    TrendPictureDialog.DefaultExt = QStringLiteral("png");
    TrendPictureDialog.Filter = QStringLiteral("png|*.png");
    // The local time at which the clock read 0: if it is 12:00:10 now and NowMs() gives 10000,
    // this becomes 12:00:00. Adding a clock reading to it then gives the local time of that
    // reading.
    ClockZero = QDateTime::currentDateTime().addMSecs(-services.Clock.NowMs());

    host_ = MakeWindowHost(*this);
    // The line gets a bare pointer while host_ keeps the ownership, so the host has to outlive
    // every operation that runs on it.
    Line.SetHost(host_.get());
    ComPort.SetDataProcessor(&Modbus);
    Modbus.SetActive(true);
    // a failure inside one of the master's handlers reaches the user as an error
    Wire.OnFatalError = [this](const QString& text) { ShowError(text); };

    // The actions and panels come before WireEvents, which dereferences them and searches the
    // window for its tool buttons; a button made later would miss the TakeTypedBefore hook.
    CreateActions();
    CreateButtonPanel();
    CreateFindPanel();
    CreateDevPanel();
    CreateStatusBar();
    FitToPanels();
    WireEvents();

    PlaceOnScreen();
    SetUpJournal();

    // ----- defaults
    ProgressText.clear();
    Catalog = CurrentCatalog();
    Modbus.SetASCII(false);
    DevPanel->setEnabled(false);
    Devices.Clear();
    BtPanel->SetCaption(QString());
    for (QAction* a : {ActRenew, ActZero, ActZero2, ActCalb, ActInit, ActSaveToFile, ActReadLog, ActDelLog})
        a->setEnabled(false);
    RxCount = 0;
    TxCount = 0;
    UiUpdating = false;
    CursorMouse = std::make_unique<TMouse>();

    FormCreate();
}

TFormMain::~TFormMain()
{
    // Cleared only if it still points here, so destroying this window can't wipe a pointer that
    // has since been set to another one.
    if (FormMain == this)
        FormMain = nullptr;
    ProgressText.clear();

    // Nothing may call back into the window while it goes; an operation still running
    // ends here without a word.
    Line.OnEnd = nullptr;
    Line.OnChange = nullptr;
    // the record of an operation ended now is written; that it was lost can only go to
    // the exchange log
    Recorder.OnLost = [this](const QString& text) { Log->appendPlainText(QStringLiteral("> ") + text); };
    Recorder.OnAdded = nullptr;
    Line.Drop(TLineEnd::Closed);
    // Zero means that no message is waiting; a pending one is cancelled because the clock could
    // otherwise fire it after the window is gone.
    if (lostMessage_ != 0)
        Clock().Cancel(lostMessage_);
    Modbus.OnModbusReply = nullptr;
    Modbus.OnTimeout = nullptr;
    Modbus.OnFatalError = nullptr;
    Modbus.OnFrame = nullptr;
    ComPort.OnServiceData = nullptr;
    ComPort.OnClose = nullptr;
    ComPort.OnFailure = nullptr;
    // The timer callbacks capture this window, so each timer is both stopped and stripped of its
    // callback.
    for (TTimer* t : {&TimerFind, &TimerRead, &TimerReadOnes, &Timer5sec, &TimerProgress}) {
        t->SetEnabled(false);
        t->OnTimer = nullptr;
    }
    // The master stops before its port closes, and the port lets go of the master as its data
    // processor only once it is closed.
    Modbus.SetActive(false);
    ComPort.SetActive(false);
    ComPort.SetDataProcessor(nullptr);
    Modbus.SetDevice(nullptr);

    // The widgets go before the port they show (the port list refers to it).
    DevTree->viewport()->removeEventFilter(this);
    // Only direct children are listed, because deleting a widget deletes its own children too and
    // a recursive list would delete them twice. Left to the QWidget base, which is destroyed last,
    // they would go only after the line and its port.
    const QList<QWidget*> children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(children);
}

// ==================================================================== wiring

void TFormMain::WireEvents()
{
    // A port path typed into the port list and not yet taken is taken before any
    // button acts, so that what is opened is what the list shows.
    for (QToolButton* b : findChildren<QToolButton*>())
        ComBox->TakeTypedBefore(b);

    // The handler is captured by value since the connection outlives this function, and passing
    // the window as context makes Qt drop the connection when the window is destroyed.
    const auto onTrigger = [this](QAction* a, void (TFormMain::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    onTrigger(ActFind, &TFormMain::ActFindExecute);
    onTrigger(ActStop, &TFormMain::ActStopExecute);
    onTrigger(ActRenew, &TFormMain::ActRenewExecute);
    onTrigger(ActReadStop, &TFormMain::ActReadStopExecute);
    onTrigger(ActWriteAddr, &TFormMain::ActWriteAddrExecute);
    onTrigger(ActWriteOpt, &TFormMain::ActWriteOptExecute);
    onTrigger(ActZero, &TFormMain::ActZeroExecute);
    onTrigger(ActZero2, &TFormMain::ActZero2Execute);
    onTrigger(ActCalb, &TFormMain::ActCalbExecute);
    onTrigger(ActInit, &TFormMain::ActInitExecute);
    onTrigger(ActSaveToFile, &TFormMain::ActSaveToFileExecute);
    onTrigger(ActHelp, &TFormMain::ActHelpExecute);
    onTrigger(ActWriteCurr, &TFormMain::ActWriteCurrExecute);
    onTrigger(ActReadLog, &TFormMain::ActReadLogExecute);
    onTrigger(ActDelLog, &TFormMain::ActDelLogExecute);
    onTrigger(ActDiscover, &TFormMain::ActDiscoverExecute);
    onTrigger(ActMonitor, &TFormMain::ActMonitorExecute);
    onTrigger(ActJournal, &TFormMain::ActJournalExecute);
    onTrigger(ActSaveSettings, &TFormMain::SaveSettingsExecute);
    onTrigger(ActWriteSettings, &TFormMain::WriteSettingsExecute);
    onTrigger(ActCopySettings, &TFormMain::CopySettingsExecute);
    onTrigger(ActCertificate, &TFormMain::CertificateExecute);
    onTrigger(ActLineReport, &TFormMain::LineReportExecute);
    onTrigger(ActSavePlan, &TFormMain::SavePlanExecute);
    onTrigger(ActCheckPlan, &TFormMain::CheckPlanExecute);
    onTrigger(ActApplyPlan, &TFormMain::ApplyPlanExecute);
    onTrigger(ActAddressPlan, &TFormMain::AddressPlanExecute);
    // The two gas test actions share one handler, so a change to GasTestExecute affects both ways
    // in.
    onTrigger(ActGasTestItem, &TFormMain::GasTestExecute);
    onTrigger(ActGasTest, &TFormMain::GasTestExecute);

    const auto onClick = [this](QToolButton* b, void (TFormMain::*handler)()) {
        connect(b, &QToolButton::clicked, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };
    // The first three buttons run the same handlers as the matching actions above, so the checks
    // in those handlers apply to both.
    onClick(SpBtSetOptions, &TFormMain::ActWriteOptExecute);
    onClick(SpBtSetAddr, &TFormMain::ActWriteAddrExecute);
    onClick(SpBtSetCurr, &TFormMain::ActWriteCurrExecute);
    onClick(bCfg, &TFormMain::bCfgClick);
    onClick(SpBtTrendSave, &TFormMain::SpBtTrendSaveClick);
    onClick(SpBtTrendPicture, &TFormMain::SpBtTrendPictureClick);

    const auto onTimer = [this](TTimer& t, void (TFormMain::*handler)()) {
        t.OnTimer = [this, handler] { Guarded([this, handler] { (this->*handler)(); }); };
    };
    onTimer(TimerFind, &TFormMain::TimerFindTimer);
    onTimer(TimerRead, &TFormMain::TimerReadTimer);
    onTimer(TimerReadOnes, &TFormMain::TimerReadOnesTimer);
    onTimer(Timer5sec, &TFormMain::Timer5secTimer);
    onTimer(TimerProgress, &TFormMain::TimerProgressTimer);

    // Capturing by reference is fine here because Guarded runs its function before it returns; a
    // handler that deferred its work would need copies.
    Modbus.OnModbusReply = [this](TModbus* sender, const TModbusPacket& reply, const TModbusRegisterList& regs,
                                  const TModbusCoilList& coils) {
        Guarded([&] { ModbusModbusReply(sender, reply, regs, coils); });
    };
    Modbus.OnTimeout = [this](TModbus* sender) { Guarded([&] { ModbusTimeout(sender); }); };
    ComPort.OnClose = [this] { Guarded([this] { ComPortClose(); }); };
    // The panel is marked stale outside Guarded and first, so the mark is already there if
    // PortLost throws.
    Wire.OnPortLost = [this](const QString& reason) {
        MarkPanelStale();
        Guarded([&] { PortLost(*this, reason); });
    };

    // The filter sits on the viewport because a Qt scroll area receives its mouse events there,
    // not on the tree widget itself.
    DevTree->viewport()->installEventFilter(this);

    // Lists: the user's choice (programmatic selection does not count).
    connect(CBoxGas, &QComboBox::activated, this, [this] { Guarded([this] { CBoxGasChange(); }); });
    connect(CBoxUnit, &QComboBox::activated, this, [this] { Guarded([this] { CBoxUnitChange(); }); });
    EditURV->OnKeyDown = [this](int key, Qt::KeyboardModifiers shift) {
        Guarded([&] { EditURVKeyDown(EditURV, key, shift); });
    };
    // A check box reports every change of its state, also one made by the program;
    // a radio button reports becoming checked.
    connect(ChBoxCurrFix, &QCheckBox::toggled, this, [this] { Guarded([this] { ChBoxCurrFixClick(); }); });
    // Switching a group toggles two buttons, one off and one on; ignoring the "off" makes the
    // handler run once per switch.
    const auto onChecked = [this](QRadioButton* r, void (TFormMain::*handler)()) {
        connect(r, &QRadioButton::toggled, this, [this, handler](bool on) {
            if (on)
                Guarded([this, handler] { (this->*handler)(); });
        });
    };
    onChecked(RBt01mA, &TFormMain::RBt01mAClick);
    onChecked(RBt04mA, &TFormMain::RBt04mAClick);
    onChecked(RBt20mA, &TFormMain::RBt20mAClick);

    ComBox->OnChange = [this](const QString& error) { Guarded([&] { ComBoxChange(error); }); };
    ComBox->OnChanging = [this] { Guarded([this] { ComBoxChanging(); }); };

    Line.OnEnd = [this](const TLineEnded& ended) { Guarded([&] { LineEnded(ended); }); };
    Line.OnChange = [this] { LineChanged(); };
}

// Sees the tree's mouse events before the tree does. Qt delivers the second press of a double
// click as MouseButtonDblClick, so that event counts as a press as well: a left double click calls
// DevTreeMouseDown twice and then DevTreeDblClick once.
bool TFormMain::eventFilter(QObject* watched, QEvent* e)
{
    if (DevTree && watched == DevTree->viewport()) {
        if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
            const auto* me = static_cast<QMouseEvent*>(e);
            const QPoint p = me->position().toPoint();
            const Qt::MouseButton button = me->button();
            const Qt::KeyboardModifiers shift = me->modifiers();
            Guarded([&] { DevTreeMouseDown(DevTree, button, shift, p.x(), p.y()); });
            if (e->type() == QEvent::MouseButtonDblClick && button == Qt::LeftButton)
                Guarded([&] { DevTreeDblClick(DevTree); });
        }
    }
    // The base implementation returns false, so the tree still gets the event and does its own
    // selecting and expanding after the handlers above.
    return QWidget::eventFilter(watched, e);
}

// ==================================================================== helpers

QPoint TFormMain::MessagePos() const
{
    // Integer halves of the outer frame: a 727 by 750 frame at (100, 50) gives x = 100 + 363 - 150
    // = 313 and y = 50 + 375 - 50 = 375.
    const QRect g = frameGeometry();
    return {g.x() + g.width() / 2 - 150, g.y() + g.height() / 2 - 50};
}

TMsgResult TFormMain::ShowMessage(const QString& text, TMsgKind kind, TMsgButtons buttons)
{
    // Questions are not passed on to the line; only notices and errors count as something the user
    // was told.
    if (kind != TMsgKind::Confirmation)
        Line.Told(text);
    return services_.Dialogs.MessageBox(this, MessagePos(), text, kind, buttons);
}

bool TFormMain::Confirm(const QString& text, TMsgButtons buttons)
{
    // Any answer other than Yes counts as a refusal, including whatever the dialog returns when it
    // is dismissed.
    return ShowMessage(text, TMsgKind::Confirmation, buttons) == TMsgResult::Yes;
}

void TFormMain::ShowError(const QString& text)
{
    Line.Told(text);
    services_.Dialogs.ShowError(this, text);
}

void TFormMain::Guarded(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        // The text of an exception is read as UTF-8, so code that throws with a non-ASCII message
        // has to encode it that way.
        ShowError(QString::fromUtf8(e.what()));
    } catch (...) {
        // Something thrown that is not a std::exception carries no text to show, so the error
        // display gets an empty string.
        ShowError(QString());
    }
}

void TFormMain::SetStatusText(int panel, const QString& text)
{
    if (QLabel* l = StatusPanel(panel))
        l->setText(text);
}

QString TFormMain::StatusText(int panel) const
{
    const QLabel* l = StatusPanel(panel);
    return l ? l->text() : QString();
}

QLabel* TFormMain::StatusPanel(int panel) const
{
    // An index outside the array gives null, as does a panel not created yet; SetStatusText then
    // does nothing and StatusText returns an empty string.
    if (panel < 0 || panel >= static_cast<int>(statPanels_.size()))
        return nullptr;
    return statPanels_[static_cast<std::size_t>(panel)];
}

void TFormMain::ShowPortText()
{
    SetStatusText(0, PortText(ComBox->EntryText(), ComPort.Port(), ComPort.Settings()));
}

void TFormMain::CountRequest()
{
    ++TxCount;
    SetStatusText(1, QStringLiteral("Tx: ") + QString::number(TxCount));
}

int TFormMain::NodeAddress(const QTreeWidgetItem* node)
{
    // A null node and a node that never got an address both give -1, so callers need a single test
    // for "no detector".
    if (!node)
        return -1;
    const QVariant v = node->data(0, NodeAddressRole);
    return v.isValid() ? v.toInt() : -1;
}

void TFormMain::SetNodeAddress(QTreeWidgetItem* node, int address)
{
    if (node)
        node->setData(0, NodeAddressRole, address);
}

int TFormMain::NodeImage(const QTreeWidgetItem* node)
{
    if (!node)
        return -1;
    const QVariant v = node->data(0, NodeImageRole);
    return v.isValid() ? v.toInt() : -1;
}

void TFormMain::SetNodeImage(QTreeWidgetItem* node, int index) const
{
    if (!node)
        return;
    // The index is stored beside the icon because a QIcon can't be turned back into its place in
    // ImageList24, and NodeImage has to report it.
    node->setData(0, NodeImageRole, index);
    node->setIcon(0, ImageList24.Icon(index));
}

// ==================================================================== window events

void TFormMain::FormCreate()
{
    DevTree->clear();
    ShowPortText();
    CBoxBlock->hide();
}

void TFormMain::FormClose()
{
    CursorMouse.reset();
    if (Searching())
        ActStop->trigger();
    // Whatever runs ends; the service mode sends its detector back to Modbus first.
    EndLine(TLineEnd::Closed);
    // the service exchange under way cannot be ended from here: the closing waits
    Line.Drop(TLineEnd::Closed);
    // Releasing held outputs writes to detectors, so it comes after the line has been emptied and
    // before the port is closed.
    ReleaseHeldOutputs();
    ComPort.SetActive(false);
    Devices.Clear();
}

void TFormMain::closeEvent(QCloseEvent* e)
{
    // A further close event after the teardown is simply accepted, so FormClose doesn't run again
    // and Closed is not emitted twice.
    if (closed_) {
        e->accept();
        return;
    }
    // An operation that puts its detector right before it ends (the service mode
    // sends "MODBUS" first) is asked to end, and the window closes when it has.
    EndLine(TLineEnd::Closed);
    if (!Line.Idle()) {
        // Leaves the window open with a note that it should close once the operation has ended;
        // the status bar tells the user why nothing seems to happen.
        ClosePending = true;
        SetStatusText(3, QStringLiteral("Возврат прибора в режим Modbus..."));
        e->ignore();
        return;
    }
    // Set before FormClose, so a close event that arrives while it runs does not start a second
    // teardown. An error in FormClose is shown, but the window still closes.
    closed_ = true;
    Guarded([this] { FormClose(); });
    e->accept();
    emit Closed();
}

void TFormMain::ActHelpExecute()
{
    // The about window may not exist, in which case the action does nothing; if it is already
    // open, raising and activating it brings it to the front.
    if (!AboutBox)
        return;
    AboutBox->show();
    AboutBox->raise();
    AboutBox->activateWindow();
}

}  // namespace sdv
