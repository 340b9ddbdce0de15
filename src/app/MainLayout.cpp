// The pixel layout of the main window: its actions, the button panel, the tree
// panel, the status bar, and how the window fits its panels to the screen. The
// device panel with its sections is built in DevPanelLayout.cpp.

#include "app/PanelControls.h"
#include "app/UnitMain.h"

#include "app/widgets/DeviceBox.h"
#include "app/widgets/ToolPanel.h"
#include "operations/core/plan/LinePlan.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace sdv {

using namespace layout;

namespace {

// What the window leaves on its screen's free area for a title bar (until the window
// manager tells its frame).
constexpr int TitleBarAllowance = 40;
// The panels are never made lower than this, whatever the screen.
constexpr int MinPanelsHeight = 400;

}  // namespace

void TFormMain::PlaceOnScreen()
{
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // centred with the room for its title bar (the frame's top left is placed)
        const QRect a = screen->availableGeometry();
        const int frameHeight = height() + TitleBarAllowance;
        move(a.x() + (a.width() - width()) / 2, a.y() + std::max(0, (a.height() - frameHeight) / 2));
    }
}

void TFormMain::CreateActions()
{
    ActManager = new QObject(this);
    ActManager->setObjectName(QStringLiteral("ActManager"));

    struct Def {
        QAction** member;
        const char* name;
        const char* category;
        QString caption;
        QString hint;
        int image;
    };
    const Def defs[] = {
        {&ActOpt, "ActOpt", "Port", QStringLiteral("Настройки"), QString(), Img16::Settings},
        {&ActFind, "ActFind", "Device", QStringLiteral("Найти"), QStringLiteral("Начать поиск приборов"), Img16::Find},
        {&ActStop, "ActStop", "Device", QStringLiteral("Стоп"), QStringLiteral("Остановить поиск"), Img16::Stop},
        {&ActRenew, "ActRenew", "Device", QStringLiteral("Читать"),
         QStringLiteral("Начать автоматическое чтение данных из прибора"), Img16::Read},
        {&ActWriteAddr, "ActWriteAddr", "Write", QStringLiteral("Изменить"), QString(), Img16::Write},
        {&ActWriteOpt, "ActWriteOpt", "Write", QStringLiteral("Записать"), QString(), Img16::Write},
        {&ActZero, "ActZero", "Calb", QStringLiteral("Уст. 0"), QStringLiteral("Установить ноль"), Img16::Zero},
        {&ActCalb, "ActCalb", "Calb", QStringLiteral("Град."), QStringLiteral("Произвести градуировку по концентрации"),
         Img16::Calibrate},
        {&ActInit, "ActInit", "Calb", QStringLiteral("Сброс"), QStringLiteral("Сбросить градуировку"), Img16::Reset},
        {&ActGasTest, "ActGasTest", "Calb", QStringLiteral("Газ"), QStringLiteral("Проверка газом…"), Img16::Gauge},
        {&ActSaveToFile, "ActSaveToFile", "File", QStringLiteral("Сохр."), QStringLiteral("Сохранить лог в файл"),
         Img16::Save},
        {&ActReadStop, "ActReadStop", "Device", QStringLiteral("Стоп"),
         QStringLiteral("Остановить автоматическое чтение данных"), Img16::ReadStop},
        {&ActHelp, "ActHelp", "File", QStringLiteral("Помощь"), QString(), Img16::Help},
        {&ActWriteCurr, "ActWriteCurr", "Write", QStringLiteral("Установить"), QString(), Img16::Write},
        {&ActZero2, "ActZero2", "Calb", QStringLiteral("Уст 0"), QString(), Img16::Zero},
        {&ActReadLog, "ActReadLog", "Device", QStringLiteral("Читать лог"), QString(), Img16::Log},
        {&ActDelLog, "ActDelLog", "Device", QStringLiteral("Удвлить лог"), QString(), Img16::Erase},
        {&ActMonitor, "ActMonitor", "Device", QStringLiteral("Линия"), QStringLiteral("Показать обмен на линии"),
         Img16::Line},
        {&ActJournal, "ActJournal", "Device", QStringLiteral("Журнал"), QStringLiteral("Показать журнал работ"),
         Img16::Log},
    };
    for (const Def& d : defs) {
        auto* a = new QAction(d.caption, ActManager);
        a->setObjectName(QString::fromLatin1(d.name));
        a->setProperty("category", QString::fromLatin1(d.category));
        // The hint as designed; an action without one falls back to its caption as tool tip.
        a->setProperty("hint", d.hint);
        a->setToolTip(d.hint);
        a->setIcon(ImageList16.Icon(d.image));
        a->setProperty("imageIndex", d.image);
        *d.member = a;
    }
    ActReadLog->setEnabled(false);
    ActDelLog->setEnabled(false);
    CreateMenuLog();
}

void TFormMain::CreateMenuLog()
{
    MenuLog = new QMenu(this);
    MenuLog->setObjectName(QStringLiteral("MenuLog"));
    N1 = MenuLog->addAction(QStringLiteral("Читать лог событий"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = MenuLog->addAction(QStringLiteral("Стереть лог событий"));
    N2->setObjectName(QStringLiteral("N2"));
    MenuLog->addSeparator();
    ActSaveSettings = MenuLog->addAction(QStringLiteral("Сохранить настройки…"));
    ActSaveSettings->setObjectName(QStringLiteral("ActSaveSettings"));
    ActWriteSettings = MenuLog->addAction(QStringLiteral("Записать настройки из файла…"));
    ActWriteSettings->setObjectName(QStringLiteral("ActWriteSettings"));
    ActCopySettings = MenuLog->addAction(QStringLiteral("Копировать настройки на…"));
    ActCopySettings->setObjectName(QStringLiteral("ActCopySettings"));
    MenuLog->addSeparator();
    ActCertificate = MenuLog->addAction(QStringLiteral("Протокол градуировки…"));
    ActCertificate->setObjectName(QStringLiteral("ActCertificate"));
    ActLineReport = MenuLog->addAction(QStringLiteral("Протокол проверки линии…"));
    ActLineReport->setObjectName(QStringLiteral("ActLineReport"));
    MenuLog->addSeparator();
    ActSavePlan = MenuLog->addAction(PlanText::SaveCaption);
    ActSavePlan->setObjectName(QStringLiteral("ActSavePlan"));
    ActCheckPlan = MenuLog->addAction(PlanText::CheckCaption);
    ActCheckPlan->setObjectName(QStringLiteral("ActCheckPlan"));
    ActApplyPlan = MenuLog->addAction(PlanText::ApplyCaption);
    ActApplyPlan->setObjectName(QStringLiteral("ActApplyPlan"));
    ActAddressPlan = MenuLog->addAction(PlanText::AddressCaption);
    ActAddressPlan->setObjectName(QStringLiteral("ActAddressPlan"));
    MenuLog->addSeparator();
    ActGasTestItem = MenuLog->addAction(QStringLiteral("Проверка газом…"));
    ActGasTestItem->setObjectName(QStringLiteral("ActGasTestItem"));
    // The items run their actions and follow their enabling, keeping captions of their own.
    const auto follow = [](QAction* item, QAction* action) {
        item->setEnabled(action->isEnabled());
        item->setIcon(action->icon());
        QObject::connect(action, &QAction::changed, item, [item, action] { item->setEnabled(action->isEnabled()); });
        QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    };
    follow(N1, ActReadLog);
    follow(N2, ActDelLog);
}

void TFormMain::CreateButtonPanel()
{
    BtPanel = new TPanel(this);
    BtPanel->setObjectName(QStringLiteral("BtPanel"));
    BtPanel->setGeometry(0, 0, ClientWidth, BtPanelHeight);
    BtPanel->SetCaption(QStringLiteral("BtPanel"));

    // 46 x 39, wider where a caption needs it (the reading button's two captions both)
    const auto button = [this](const char* name, QAction* action, const QStringList& captions = {}) {
        auto* b = new QToolButton(BtPanel);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        b->setIconSize(QSize(16, 16));
        b->setDefaultAction(action);
        int width = 46;
        const int frame = 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + 2;
        for (const QString& caption : captions + QStringList{action->text()})
            width = qMax(width, b->fontMetrics().horizontalAdvance(caption) + frame);
        b->resize(width, 39);
        return b;
    };
    BtFind = button("BtFind", ActFind, {ActStop->text()});
    BtRead = button("BtRead", ActRenew, {ActReadStop->text()});
    BtSave = button("BtSave", ActSaveToFile);
    BtHelp = button("BtHelp", ActHelp);
    BtMonitor = button("BtMonitor", ActMonitor);
    int x = 1;
    for (QToolButton* b : {BtFind, BtRead, BtSave, BtHelp, BtMonitor}) {
        b->move(x, 1);
        x += b->width();
    }
    BtJournal = button("BtJournal", ActJournal);
    BtJournal->move(x, 1);
    x += BtJournal->width();
    BtClbZero = button("BtClbZero", ActZero2);
    BtClbConc = button("BtClbConc", ActCalb);
    BtClbInit = button("BtClbInit", ActInit);
    BtClbGas = button("BtClbGas", ActGasTest);
    PlaceRightButtons(ClientWidth);
}

void TFormMain::CreateFindPanel()
{
    const int height = ClientHeight - BtPanelHeight - StatusBarHeight;
    FindPanel = new TToolPanel(this);
    FindPanel->setObjectName(QStringLiteral("FindPanel"));
    FindPanel->SetImages(&ImageList16);
    FindPanel->setGeometry(0, BtPanelHeight, FindPanelWidth, height);
    FindPanel->SetCaption(QStringLiteral("                      MODBUS RTU"));

    TToolSection* tree = FindPanel->AddSection(QStringLiteral("MODBUS RTU"), 542, false, Img16::Line);
    tree->setObjectName(QStringLiteral("FindPanelSection0"));
    DevTree = new QTreeWidget;
    DevTree->setObjectName(QStringLiteral("DevTree"));
    DevTree->setColumnCount(1);
    DevTree->setHeaderHidden(true);
    DevTree->setIndentation(27);
    DevTree->setIconSize(QSize(24, 24));
    DevTree->setFrameShape(QFrame::NoFrame);
    DevTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DevTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The tree fills the section below its caption bar.
    const int top = tree->DesignTop() + TToolSection::CaptionHeight;
    tree->Place(DevTree, 1, top, 215, tree->DesignHeight() - TToolSection::CaptionHeight);
    // the tree gives up height where the screen is low (and takes what the folded settings leave)
    FindPanel->SetStretchSection(0);

    TToolSection* opts = FindPanel->AddSection(QStringLiteral("Настройки"), 98, true, Img16::Settings);
    opts->setObjectName(QStringLiteral("FindPanelSection1"));
    const int y = opts->DesignTop() + TToolSection::CaptionHeight + 14;
    ComBox = new TDeviceBox(ComPort, services_.Clock);
    ComBox->setObjectName(QStringLiteral("ComBox"));
    opts->Place(ComBox, 8, y, 170, EditHeight);
    bCfg = new QToolButton;
    bCfg->setObjectName(QStringLiteral("bCfg"));
    bCfg->setText(QStringLiteral("..."));
    bCfg->setToolTip(QStringLiteral("Изменить настройки"));
    opts->Place(bCfg, 184, y, 25, EditHeight);
    CreateDiscoverButton(opts, y + EditHeight + 6);
}

void TFormMain::PlaceRightButtons(int width)
{
    // the calibration buttons keep to the right edge
    int x = width - 1;
    for (QToolButton* b : {BtClbInit, BtClbConc, BtClbZero, BtClbGas}) {
        x -= b->width();
        b->move(x, 1);
    }
}

int TFormMain::ScreenRoomHeight() const
{
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return QWIDGETSIZE_MAX;
    const QRect available = screen->availableGeometry();
    // The screen's free area (without the desktop panels it reports), less room for
    // a title bar, or for the frame the window manager gave the window if that is
    // higher.
    const int frame = std::max(TitleBarAllowance, isVisible() ? frameGeometry().height() - height() : 0);
    return available.height() - frame;
}

void TFormMain::FitToPanels()
{
    // The window is as high as the design or the panel's sections need, but no higher
    // than its screen has room for. The exchange log takes what the sections leave or
    // gives up what they lack, down to a few lines; only beyond that does the device
    // panel scroll.
    const int designHeight = ClientHeight - BtPanelHeight - StatusBarHeight;
    const int content = std::max(designHeight, DevPanel->ContentHeight());
    const int room = std::max(ScreenRoomHeight() - BtPanelHeight - StatusBarHeight, MinPanelsHeight);
    const int panels = std::min(content, room);
    const int bar = DevPanel->LeastHeight() > panels ? DevScroll->verticalScrollBar()->sizeHint().width() : 0;
    const int width = ClientWidth + bar;
    const int height = BtPanelHeight + panels + StatusBarHeight;

    BtPanel->setGeometry(0, 0, width, BtPanelHeight);
    PlaceRightButtons(width);
    FindPanel->setGeometry(0, BtPanelHeight, FindPanelWidth, panels);
    if (TToolSection* tree = FindPanel->Section(0))
        DevTree->resize(DevTree->width(), tree->height() - TToolSection::CaptionHeight);
    DevScroll->setGeometry(FindPanelWidth, BtPanelHeight, DevPanelWidth + bar, panels);
    DevScroll->setVerticalScrollBarPolicy(bar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    DevPanel->resize(DevPanelWidth, std::max(DevPanel->LeastHeight(), panels));
    DevPanel->Relayout();
    if (DevCaption)
        DevCaption->setGeometry(0, 0, DevPanelWidth, TToolPanel::CaptionHeight);
    StatBar->setGeometry(0, height - StatusBarHeight, width, StatusBarHeight);
    setFixedSize(width, height);
}

void TFormMain::CreateStatusBar()
{
    StatBar = new QStatusBar(this);
    StatBar->setObjectName(QStringLiteral("StatBar"));
    StatBar->setSizeGripEnabled(false);
    StatBar->setGeometry(0, ClientHeight - StatusBarHeight, ClientWidth, StatusBarHeight);
    StatBar->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel;
        l->setObjectName(QStringLiteral("StatPanel%1").arg(i));
        l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setIndent(2);
        const int w = StatusWidths[static_cast<std::size_t>(i)];
        if (i < 3) {
            l->setFixedWidth(w);
            StatBar->addWidget(l);
        } else {
            // the last panel takes what the bar has left
            l->setMinimumWidth(w);
            StatBar->addWidget(l, 1);
        }
        statPanels_[static_cast<std::size_t>(i)] = l;
    }
}

}  // namespace sdv
