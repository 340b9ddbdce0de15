#pragma once
// TMainControls: the widgets of the main window, by the names its layout gives them.
// Made by TFormMain when it builds its layout and owned by their parent widgets;
// null before that. Nothing here holds state of an operation.

#include <QtGlobal>

class QAction;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QRadioButton;
class QScrollArea;
class QStatusBar;
class QToolButton;
class QTreeWidget;

namespace sdv {

class TDeviceBox;
class TExchangeLogView;
class TFloatSpinEdit;
class TFormMonitor;
class TFormJournal;
class TPanel;
class TToolPanel;
class TToolPanelCaption;
class TTrendChart;

struct TMainControls {
    // Action list (parent of the actions).
    QObject* ActManager = nullptr;
    QAction* ActOpt = nullptr;
    QAction* ActFind = nullptr;
    QAction* ActStop = nullptr;
    QAction* ActRenew = nullptr;
    QAction* ActWriteAddr = nullptr;
    QAction* ActWriteOpt = nullptr;
    QAction* ActZero = nullptr;
    QAction* ActCalb = nullptr;
    QAction* ActInit = nullptr;
    QAction* ActGasTest = nullptr;  // "Проверка газом…"
    QAction* ActSaveToFile = nullptr;
    QAction* ActReadStop = nullptr;
    QAction* ActHelp = nullptr;
    QAction* ActWriteCurr = nullptr;
    QAction* ActZero2 = nullptr;
    QAction* ActReadLog = nullptr;
    QAction* ActDelLog = nullptr;
    // The search for the line's settings, and its pop-up: every setting to the end, the
    // allowance for a detector's turnaround (the checked item's data, in ms), the
    // listening.
    QAction* ActDiscover = nullptr;
    QAction* ActDiscoverAll = nullptr;
    QActionGroup* DiscoverAllowance = nullptr;
    // ... and how long the line is listened to before anything is sent (data, in ms).
    QActionGroup* DiscoverListen = nullptr;

    // Pop-up menu of the device tree.
    QMenu* MenuLog = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* ActSaveSettings = nullptr;  // "Сохранить настройки…"
    QAction* ActWriteSettings = nullptr;  // "Записать настройки из файла…"
    QAction* ActCopySettings = nullptr;  // "Копировать настройки на…"
    QAction* ActCertificate = nullptr;  // "Протокол градуировки…"
    QAction* ActLineReport = nullptr;  // "Протокол проверки линии…"
    QAction* ActSavePlan = nullptr;  // "Сохранить план линии…"
    QAction* ActCheckPlan = nullptr;  // "Проверить по плану…"
    QAction* ActApplyPlan = nullptr;  // "Записать по плану…"
    QAction* ActAddressPlan = nullptr;  // "Назначить адреса по плану…"
    QAction* ActGasTestItem = nullptr;  // "Проверка газом…"

    // Button panel.
    TPanel* BtPanel = nullptr;
    QToolButton* BtFind = nullptr;
    QToolButton* BtRead = nullptr;
    QToolButton* BtSave = nullptr;
    QToolButton* BtHelp = nullptr;
    QToolButton* BtClbZero = nullptr;
    QToolButton* BtClbConc = nullptr;
    QToolButton* BtClbInit = nullptr;
    QToolButton* BtClbGas = nullptr;

    // Tree panel.
    TToolPanel* FindPanel = nullptr;
    QTreeWidget* DevTree = nullptr;
    TDeviceBox* ComBox = nullptr;
    QToolButton* bCfg = nullptr;
    QToolButton* BtDiscover = nullptr;

    // Device panel. Section 0 "Измеряемый газ:".
    TToolPanel* DevPanel = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* EditConc = nullptr;
    QLabel* LGasUnit = nullptr;
    QLabel* Label7 = nullptr;
    TFloatSpinEdit* EditURV = nullptr;
    QLabel* LURVUnit = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* EditI = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* EditTemp = nullptr;
    QLabel* LTempUnit = nullptr;
    // Section 1 "Параметры".
    QLabel* LabelGas = nullptr;
    QComboBox* CBoxGas = nullptr;
    QLabel* LabelUnit = nullptr;
    QComboBox* CBoxUnit = nullptr;
    QLabel* Label13 = nullptr;
    TFloatSpinEdit* EditMagnet = nullptr;
    QLabel* LMagnetUnit = nullptr;
    QCheckBox* CBoxBlock1 = nullptr;
    QCheckBox* CBoxBlock2 = nullptr;
    QCheckBox* CBoxBlock = nullptr;
    QLabel* Label11 = nullptr;
    TFloatSpinEdit* EditLimit1 = nullptr;
    QLabel* LLimit1Unit = nullptr;
    QLabel* Label12 = nullptr;
    TFloatSpinEdit* EditLimit2 = nullptr;
    QLabel* LLimit2Unit = nullptr;
    QLabel* Label14 = nullptr;
    TFloatSpinEdit* EditHyster = nullptr;
    QLabel* LHysterUnit = nullptr;
    QLabel* Label16 = nullptr;
    TFloatSpinEdit* EditZeroZone = nullptr;
    QLabel* LZeroZoneUnit = nullptr;
    QLabel* Label18 = nullptr;
    QComboBox* CBoxRelay1 = nullptr;
    QLabel* Label19 = nullptr;
    QComboBox* CBoxRelay2 = nullptr;
    QLabel* Label20 = nullptr;
    QComboBox* CBoxRelayD = nullptr;
    QToolButton* SpBtSetOptions = nullptr;
    // Section 2 "Настройки связи".
    QLabel* Label2 = nullptr;
    QComboBox* CBoxBaud = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* CBoxPar = nullptr;
    QLabel* Label4 = nullptr;
    QComboBox* CBoxStopBit = nullptr;
    QLabel* Label5 = nullptr;
    TFloatSpinEdit* SEditAddr = nullptr;
    QToolButton* SpBtSetAddr = nullptr;
    // Section 3 "Настройка токового выхода".
    QCheckBox* ChBoxCurrFix = nullptr;
    QRadioButton* RBt01mA = nullptr;
    QRadioButton* RBt04mA = nullptr;
    QRadioButton* RBt20mA = nullptr;
    QLabel* LabelEditCurr = nullptr;
    TFloatSpinEdit* EditCurr = nullptr;
    QLabel* Label15 = nullptr;
    QToolButton* SpBtSetCurr = nullptr;
    // Section 4 "Лог обмена": the exchange log.
    TExchangeLogView* Log = nullptr;

    QStatusBar* StatBar = nullptr;

    // Section "Тренд" below the exchange log: the chart of the selected detector's
    // readings and its two save buttons.
    TTrendChart* TrendChart = nullptr;
    QToolButton* SpBtTrendSave = nullptr;
    QToolButton* SpBtTrendPicture = nullptr;
    // The line monitor: its action and button, and the window, made when first opened.
    QAction* ActMonitor = nullptr;
    QToolButton* BtMonitor = nullptr;
    TFormMonitor* FormMonitor = nullptr;
    // The device panel scrolls in here when the screen is too low for it.
    QScrollArea* DevScroll = nullptr;
    // The device panel's caption bar over the top of DevScroll: in view while the panel scrolls.
    TToolPanelCaption* DevCaption = nullptr;
    // The mark that the panel's values are those of the last good read.
    QLabel* LStale = nullptr;
    // The service journal: its action and button, and the window, made when first opened.
    QAction* ActJournal = nullptr;
    QToolButton* BtJournal = nullptr;
    TFormJournal* FormJournal = nullptr;
};

}  // namespace sdv
