#pragma once
// TFormMain: the main window of SDV Tool. It holds the line (TLine,
// operations/core/line/Line.h: the serial port ComPort, the Modbus master Modbus,
// the line's owner Line and the journal's Recorder) and the timers, shows the device tree, the device panel and
// the status bar, and runs the operations: they are methods of this class (the
// handlers), implemented in the source files of their subsystems.
//
// What the window holds is split by kind: its widgets are TMainControls
// (app/MainControls.h), the state of its operations is in the parts of
// operations/core/OperationState.h (no widgets: the line, the detectors found, what is
// shown, the event log), and the window derives from them, so that every operation
// names them as its own fields. An operation's life: operations/core/Operation.h.

#include "app/Dialogs.h"
#include "app/Images.h"
#include "app/MainControls.h"
#include "app/Services.h"
#include "app/widgets/ExchangeLogView.h"
#include "device/Device.h"
#include "device/Trend.h"
#include "link/Clock.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/core/Operation.h"
#include "operations/core/OperationState.h"
#include "operations/core/WritePlan.h"
#include "operations/core/journal/JournalRecorder.h"
#include "operations/core/line/Line.h"

#include <QDateTime>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QObject;
class QTreeWidgetItem;

namespace sdv {

struct TPanelState;
struct TSerialFamily;
class TToolSection;
struct TSettingsPlan;

// The mouse: where the cursor stands on the screen (for the tree's pop-up menu).
class TMouse {
public:
    virtual ~TMouse() = default;
    virtual QPoint CursorPos() const;
};

// The window's line, made before the state of its operations, which names its owner.
struct TWindowLine {
    explicit TWindowLine(TServices& services) : Wire(services.Clock, services.Channels) {}
    TLine Wire;
};

class TFormMain : public QWidget,
                  public TWindowLine,
                  public TMainControls,
                  public TLineState,
                  public TFoundDetectors,
                  public TShownState,
                  public TEventLogState {
    Q_OBJECT

    // The services come first: the port, the master and the timers are made on them.
    TServices services_;

public:
    // Client area of the window.
    static constexpr int ClientWidth = 721;
    static constexpr int ClientHeight = 719;
    // Widths of the status panels 0..3.
    static constexpr std::array<int, 4> StatusWidths{300, 90, 90, 50};
    // Lines the exchange log keeps: the oldest go beyond them, so that a day of
    // automatic reading (twenty lines a read) does not grow without bound. About
    // 80 minutes of reading every 2 seconds.
    static constexpr int LogLineLimit = 50000;

    explicit TFormMain(TServices& services, QWidget* parent = nullptr);
    ~TFormMain() override;
    TFormMain(const TFormMain&) = delete;
    TFormMain& operator=(const TFormMain&) = delete;

    const TServices& Services() const { return services_; }
    IClock& Clock() const { return services_.Clock; }
    IDialogs& Dialogs() const { return services_.Dialogs; }

    // ------------------------------------------------------------ helpers
    // Where a message box centred on this window stands: X = Left + Width / 2 - 150,
    // Y = Top + Height / 2 - 50 (outer frame, halves rounded toward zero).
    QPoint MessagePos() const;
    // A message box centred on this window (modal; returns the answer).
    TMsgResult ShowMessage(const QString& text, TMsgKind kind = TMsgKind::Information,
                           TMsgButtons buttons = TMsgButtons::Ok);
    // A question with Yes and No (Yes the default), centred on this window.
    bool Confirm(const QString& text, TMsgButtons buttons = TMsgButtons::YesNo);
    // The standard error display (errors of the platform and errors escaping a handler).
    void ShowError(const QString& text);
    // Runs fn; an error escaping it is shown with ShowError and the program goes on.
    // Every handler wired by the window runs through here.
    void Guarded(const std::function<void()>& fn);

    // Status bar: panel 0 port text, 1 "Tx: ", 2 "Rx: ", 3 operation in progress.
    void SetStatusText(int panel, const QString& text);
    QString StatusText(int panel) const;
    QLabel* StatusPanel(int panel) const;
    // Panel 0 := the port text of the selected port entry and ComPort's settings.
    void ShowPortText();
    // The request counter rule: TxCount += 1 and panel 1 := "Tx: " + TxCount.
    void CountRequest();

    // Device tree nodes: the Modbus address a device node stands for (kept in the
    // node as its overlay index; -1 when none), and the node's image of ImageList24.
    static int NodeAddress(const QTreeWidgetItem* node);
    static void SetNodeAddress(QTreeWidgetItem* node, int address);
    static int NodeImage(const QTreeWidgetItem* node);
    void SetNodeImage(QTreeWidgetItem* node, int index) const;

    // ------------------------------------------------------------ window events
    void FormCreate();
    void FormClose();

    // ------------------------------------------------------------ event handlers
    void ActFindExecute();
    void ActStopExecute();
    void ActRenewExecute();
    void ActReadStopExecute();
    void ActWriteAddrExecute();
    void ActWriteOptExecute();
    void ActZeroExecute();
    void ActZero2Execute();
    void ActCalbExecute();
    void ActInitExecute();
    void ActSaveToFileExecute();
    void ActHelpExecute();
    void ActWriteCurrExecute();
    void ActReadLogExecute();
    void ActDelLogExecute();
    // "Поиск настроек линии": listening, then probing the line's settings.
    void ActDiscoverExecute();
    // The tree's pop-up menu: the right-clicked detector's settings into a file.
    void SaveSettingsExecute();
    // ... and settings from a file written to it, the differences asked once.
    void WriteSettingsExecute();
    // ... and its settings copied to detectors chosen from the tree.
    void CopySettingsExecute();
    // ... and its calibration certificate from the journal.
    void CertificateExecute();
    void GasTestExecute();  // "Проверка газом…"
    // The line report: every detector of the tree read afresh, then the report written.
    void LineReportExecute();
    // The line's plan (Plan.cpp): the plan of the tree's detectors as read, the line
    // checked against a plan (its table in a window of its own), and set up by it.
    void SavePlanExecute();
    void CheckPlanExecute();
    void ApplyPlanExecute();
    void AddressPlanExecute();
    // The tree's nodes named with the tags the journal ties their serial numbers to.
    void ShowNodeTags();

    void TimerFindTimer();
    void TimerReadTimer();
    void TimerReadOnesTimer();
    void Timer5secTimer();
    void TimerProgressTimer();

    // Tree events; Sender is the control the event came from.
    void DevTreeDblClick(QObject* Sender);
    void DevTreeMouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    void ModbusModbusReply(TModbus* sender, const TModbusPacket& Reply, const TModbusRegisterList& Registers,
                           const TModbusCoilList& Coils);
    void ModbusTimeout(TModbus* sender);

    void CBoxGasChange();
    void CBoxUnitChange();
    // Key: 13 for Enter / Return, otherwise the Qt key code.
    void EditURVKeyDown(QObject* Sender, int Key, Qt::KeyboardModifiers Shift);
    void ChBoxCurrFixClick();
    void RBt01mAClick();
    void RBt04mAClick();
    void RBt20mAClick();
    void bCfgClick();
    // error: empty, or the error of reopening the port on the new entry.
    void ComBoxChange(const QString& error = QString());
    // The user chose another port; the port component switches to it next.
    void ComBoxChanging();
    void ComPortClose();

    // ------------------------------------------------------------ operations shared between subsystems
    // The one read request: registers 0..18 of the detector at address (time-out 1000 ms),
    // as an operation of its own. False, with nothing sent, while another operation holds
    // the line, or when the port is closed (the exchange log and the status say so).
    bool RequestRegisters(int address);
    // The scan is over (stopped, or its last probe done): button, actions, status.
    void ScanStopped();
    // The search for the line's settings is over: buttons, the port's settings shown.
    void DiscoverStopped();
    // A detector answered the scan's probe with its serial number.
    void AddFoundDevice(int address, std::int32_t serial);
    // Takes the detector at address and its node out of the tree and the table.
    void RemoveDeviceNode(int address, QTreeWidgetItem* node);
    // Decodes a block of registers into the record and the device panel: 0 refused,
    // 1 decoded, 2 stopped after register 4 of an echo.
    int DecodeRegisters(int func, int address, const TRegisterSnapshot& snapshot, int first, int last);
    // The firmware-version test for the record at address.
    bool IsFirmwareOlder(int address, std::uint16_t limitA, std::uint16_t limitB) const;
    // Removing nodes of the device tree: every node reference (FamilyNodes, ClickedNode,
    // SelectedNode, TargetNode) to a node that goes is cleared with it.
    void ClearDeviceTree();
    void DeleteTreeNode(QTreeWidgetItem* node);
    // The lines of the exchange log as shown (an empty log has none).
    QStringList ExchangeLogLines() const;
    // Lets events run until the outstanding read of automatic reading has been answered.
    void WaitForPendingRead();
    // Sends the span of the calibration gas (x in the register's raw units) to the
    // selected detector: true when sent (called by the calibration-gas dialog).
    bool SendSpan(float x);
    // The same to the detector the calibration-gas dialog was opened for; refused with
    // a message when it is gone or was found again by a new scan. gas: the
    // concentration as the user typed it, with its unit, for the journal (none: x in
    // the unit of the detector's gas).
    bool SendSpan(float x, const TDetectorRef& target, std::optional<TCalibrationGas> gas = std::nullopt);
    // One write to the selected detector with automatic reading paused; statusText goes
    // to status panel 3. True when sent. While UiUpdating is set the call is refused
    // and clears it (a one-shot guard for radio buttons switched by the program).
    bool WriteOneRegister(std::uint16_t reg, std::uint16_t value, const QString& statusText);

    // ------------------------------------------------------------ components
    // The non-visual components the widgets refer to: those of the line.
    TComm& ComPort{Wire.Port()};
    TModbus& Modbus{Wire.Master()};

    TTimer TimerFind;
    TTimer TimerRead;
    TTimer TimerReadOnes;
    TTimer Timer5sec;
    TTimer TimerProgress;

    TImageList ImageList16;
    TImageList ImageList24;

    // The save dialog of the exchange log: default extension "log", filter "log|*.log".
    TFileDialogSpec SaveDialog;

    // ------------------------------------------------------------ operation state
    // The operation state itself is widget-free (operations/core/OperationState.h); here
    // is what of it refers to the tree and the panel's widgets.
    // Takes the free line for op and starts it. False, with op dropped unsent, while
    // another operation holds the line.
    bool BeginLine(std::unique_ptr<TOperation> op);
    // Every way an operation ends from outside (port lost or changed, "Стоп", the
    // window closed) reaches the running operation here.
    void EndLine(TLineEnd why) { Line.End(why); }
    // The front end the operations run on.
    IOperationHost& Host();
    // What an operation leaves behind when it ends, whichever way it ends.
    void LineEnded(const TLineEnded& ended);
    // An action refused because another operation holds the line: the user is told.
    void RefuseBusy();
    // Whether a write of the panel's values (options, address, range) may take the
    // line: not while a chain of writes or a read of automatic reading holds it (the
    // action does nothing then), nor while another operation does (the user is told).
    bool LineFreeForWrite();
    // The port list and its settings button are closed to the user while the service
    // mode has the port.
    void LineChanged();

    std::array<QTreeWidgetItem*, 4> FamilyNodes{};
    QTreeWidgetItem* ClickedNode = nullptr;
    QTreeWidgetItem* SelectedNode = nullptr;
    // Node of the detector the operation holding the line works on: null when the line
    // is free, the operation works on no detector or its node has gone.
    QTreeWidgetItem* TargetNode() const;
    // The address the running scan probed last (0 when no scan runs).
    int ScanAddress() const;
    // A detector whose current output this program set in the setting mode (or may
    // have: the echo of the switch was lost), by its identity, not by a node of the
    // tree, with its register 4 as last known.
    struct THeldOutput {
        TDetectorId Detector;
        std::uint16_t State = 0;
    };
    // Released when the window closes, another port is chosen, the line is scanned
    // again or its settings are searched for.
    std::vector<THeldOutput> HeldOutputs;
    // The setting mode switched on (held) or off for a detector; a read of register 4
    // of it (state) keeps its value and address, or drops it when the mode is off. A
    // detector is the same one at another address of the same line with the same
    // serial number (an address write moved it).
    void MarkHeld(const TDetectorId& detector, bool held, std::uint16_t state);
    void HeldStateRead(const TDetectorId& detector, std::uint16_t state);
    // Releases each of them on the present line (the write the check box sends); a
    // detector that stays held, or that cannot be reached on this line, is named in a
    // message.
    void ReleaseHeldOutputs();
    // Where a held detector answers on the line open now: its address, or the one an
    // address write moved it to; -1 when it cannot be reached (another line, another
    // detector at its address).
    int HeldAddress(const TDetectorId& held) const;
    // The settings file of the tree's pop-up menu: whether the line is free to read the
    // detector (the user told why not), and the read of it that fn gets when the
    // detector is still the tree's.
    bool SettingsLineFree();
    // "Стоп" of a run over several detectors (a copy of settings, the line report's
    // reads) or of a write of settings: false when none runs.
    bool StopSettings();
    // The differences of a plan for the detector, as the question asks them.
    static TSettingsQuestion SettingsQuestion(const TDetectorRef& target, const QString& path, const TSettingsPlan& plan);
    void ReadForSettings(const TDetectorRef& target, std::function<void(const TRegisterSnapshot& registers)> fn);
    // The window is to close once the running operation has put its detector right.
    bool ClosePending = false;
    // A write or calibration was cut short on the old line by the choice of a port.
    bool WriteCutByPortChange = false;
    // The node of a detector, or null when it has gone from the tree, another one
    // answers at its address or the line was scanned again.
    QTreeWidgetItem* NodeOf(const TDetectorRef& ref) const;
    // The device node of the detector at address (null: none).
    QTreeWidgetItem* DeviceNode(int address) const;
    // The node of a family, made when the tree has none yet.
    QTreeWidgetItem* FamilyNodeOf(const TSerialFamily& family);
    // The selected detector as a reference.
    TDetectorRef SelectedDetector() const;
    // A detector read on another line than the one open now is not written to: true,
    // with the message shown, for such a detector.
    bool RefuseOtherLine(const TDetectorId& detector);
    // A line as the user knows it (the demo line by its name in the port list).
    static QString LineName(const QString& port);
    // A device node shows the line its detector was read on (its hint), greyed while
    // that is not the line open now; MarkNodeLines does so for every node.
    void MarkNodeLine(QTreeWidgetItem* node) const;
    void MarkNodeLines() const;
    // A read of the detector at address on the line open now gave this serial number:
    // the record belongs to this line from now on, and a serial number other than the
    // node's replaces the node's detector (its text, its family node, its record
    // renewed).
    void DetectorRead(int address, std::int32_t serial);
    // True when the selected node is the detector the panel shows and it was read on
    // the line open now, so that a write made of the panel's values may go to it.
    // Otherwise nothing may be sent: the user is told to read the selected detector
    // first, or to read it on this line (nothing is said for a family node).
    bool PanelShowsSelected();
    // The record of the selected detector when the panel shows it (PanelShowsSelected,
    // which tells the user why not); null otherwise or for a family node.
    const TDevice* ShownSelected();
    // The opening of a write made of the panel's values: the same once a node is
    // selected and the line is free for a write (LineFreeForWrite, which tells why
    // not).
    const TDevice* PanelWriteTarget();
    // A value typed into a spin edit, checked against the edit's limits: nothing,
    // with "Неверное значение!" shown and the edit focused, when it is no number or
    // lies beyond them.
    std::optional<double> CheckedValue(TFloatSpinEdit* edit);
    // A write refused for the value of a field of the panel: "Неверное значение!"
    // and the field's edit focused.
    void RefuseField(TPanelField field);
    // The edit of a field of the panel (null for None).
    TFloatSpinEdit* FieldEdit(TPanelField field) const;
    std::unique_ptr<TMouse> CursorMouse;

    // ------------------------------------------------------------ trend and line monitor
    // Where the clock's 0 stands in local time (times of the trend and the monitor).
    QDateTime ClockZero;
    // The readings of the selected detector, drawn in the section "Тренд" below the
    // exchange log; a new selection starts it anew.
    TTrend Trend;
    // The save dialogs of the trend: ";"-separated text ("csv") and picture ("png").
    TFileDialogSpec TrendSaveDialog;
    TFileDialogSpec TrendPictureDialog;

    // The line monitor (FormMonitor): opened from the button panel.
    void ActMonitorExecute();
    void SpBtTrendSaveClick();
    void SpBtTrendPictureClick();
    // A read of the detector at address was decoded into the panel: a reading for the trend.
    void TrendReading(int address, const TPanelState& panel);
    // The detector at address (-1: none) was selected: another one starts the trend anew.
    void TrendSelect(int address);
    // The window takes the height of its panels (a section folded or unfolded), but
    // no more than the screen has room for with a title bar and a desktop panel:
    // the device panel then scrolls in DevScroll (the window widens by its scroll
    // bar) and the tree of FindPanel gives up height.
    void FitToPanels();
    // The height the window's client area may take on its screen.
    int ScreenRoomHeight() const;
    // The calibration buttons at the right edge of a button panel of this width.
    void PlaceRightButtons(int width);

    // ------------------------------------------------------------ panel caption and stale mark
    // The mark LStale in the first section of the device panel that its values are
    // those of the last good read (and when), shown from a lost port or a read without
    // answer to the next good read (StaleMark.cpp).
    void MarkPanelRead();
    void MarkPanelStale();
    // The panel caption while a read of node is under way: the node's text, but a
    // caption of the same node keeps its version and state until the reply brings
    // new ones.
    void ShowNodeCaption(const QTreeWidgetItem* node);

    // ------------------------------------------------------------ the service journal (JournalFront.cpp)
    // Records every operation on the line that changes or checks a detector.
    TJournalRecorder& Recorder{Wire.Recorder()};
    // The journal window (FormJournal): opened from the button panel.
    void ActJournalExecute();
    // Before an operation that changes a detector: the engineer's name asked for while
    // the journal keeps none.
    void AskEngineer(const TOperation& op);
    // A journal record could not be written: said in the exchange log and the status
    // bar at once, and in a message box once the operation's own messages are through.
    void JournalLost(const QString& text);

signals:
    // The window was closed (after FormClose): the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void CreateActions();
    // The pop-up menu of a device node, its items following the actions they run.
    void CreateMenuLog();
    void CreateButtonPanel();
    void CreateFindPanel();
    // "Поиск настроек линии" and its pop-up, in the "Настройки" section at y.
    void CreateDiscoverButton(TToolSection* section, int y);
    // The device panel and its sections, each with its controls (DevPanelLayout.cpp).
    void CreateDevPanel();
    void CreateGasSection();
    void CreateOptionsSection();
    void CreateLinkSection();
    void CreateCurrentSection();
    void CreateLogSection();
    void CreateTrendSection();
    void CreateDevCaption();
    void CreateStatusBar();
    // Centred on the primary screen with room for the title bar above it.
    void PlaceOnScreen();
    void WireEvents();

    std::array<QLabel*, 4> statPanels_{};
    bool closed_ = false;
    std::unique_ptr<IOperationHost> host_;
    void SetUpJournal();
    bool lostTold_ = false;
    TimerId lostMessage_ = 0;  // the message that records are lost, waiting to be shown
};

// The front end the main window's operations run on.
std::unique_ptr<IOperationHost> MakeWindowHost(TFormMain& form);

// The windows of the program, reachable once created (null before and after).
extern TFormMain* FormMain;

}  // namespace sdv
