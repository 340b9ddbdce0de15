// The pixel layout of the main window: its actions, the button panel, the tree
// panel, the device panel with its sections, the status bar, and how the window fits
// its panels to the screen.

#include "app/UnitMain.h"

#include "app/widgets/DeviceBox.h"
#include "app/widgets/ExchangeLogView.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "app/widgets/TrendChart.h"
#include "operations/core/plan/LinePlan.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace sdv {

namespace {

constexpr int EditHeight = 21;
constexpr int EditWidth = 70;
constexpr int ButtonWidth = 70;
constexpr int ButtonHeight = 23;
constexpr int StatusBarHeight = 19;
constexpr int BtPanelHeight = 41;
constexpr int FindPanelWidth = 217;
constexpr int DevPanelWidth = 504;
constexpr int TrendSectionHeight = 170;
// What the window leaves on its screen's free area for a title bar (until the window
// manager tells its frame).
constexpr int TitleBarAllowance = 40;
// The panels are never made lower than this, whatever the screen.
constexpr int MinPanelsHeight = 400;

constexpr int LabelGap = 3;
constexpr int RadioPitch = 20;
constexpr int UnitGap = 5;

// A label at (x, y). A label that names the control standing at nextX ends at least
// LabelGap pixels before it: a text wider than the design's moves to the left, and
// where that would reach the control on its left (ending at prevEnd) it goes onto
// two lines between the two.
QLabel* MakeLabel(TToolSection* s, const char* name, const QString& text, int x, int y, int nextX = -1,
                  int prevEnd = -1)
{
    auto* l = new QLabel(text);
    l->setObjectName(QString::fromLatin1(name));
    s->Place(l, x, y);
    l->adjustSize();
    if (nextX < 0 || x + l->width() <= nextX - LabelGap)
        return l;
    const int left = prevEnd >= 0 ? prevEnd + LabelGap : 0;
    if (nextX - LabelGap - l->width() >= left) {
        l->move(nextX - LabelGap - l->width(), l->y());
        return l;
    }
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int width = nextX - LabelGap - left;
    const int height = l->heightForWidth(width);
    l->setGeometry(left, l->y() + l->height() / 2 - height / 2, width, height);
    return l;
}

// A label for a unit text that the decoding fills in later: it keeps room for the
// longest unit text.
QLabel* MakeUnitLabel(TToolSection* s, const char* name, int x, int y, int room)
{
    QLabel* l = MakeLabel(s, name, QStringLiteral("..."), x, y);
    for (const int code : {UnitCode::Ppm, UnitCode::VolumePercent, UnitCode::Lel, UnitCode::MgPerM3})
        room = qMax(room, l->fontMetrics().horizontalAdvance(UnitName(code)));
    l->resize(qMax(l->width(), room), l->height());
    return l;
}

QLineEdit* MakeShowEdit(TToolSection* s, const char* name, int x, int y)
{
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->setAlignment(Qt::AlignCenter);
    e->setReadOnly(true);
    e->setEnabled(false);
    s->Place(e, x, y, EditWidth, EditHeight);
    return e;
}

TFloatSpinEdit* MakeSpin(TToolSection* s, const char* name, int x, int y, double increment, double min,
                         double max)
{
    auto* e = new TFloatSpinEdit;
    e->setObjectName(QString::fromLatin1(name));
    e->SetIncrement(increment);
    e->SetMinValue(min);
    e->SetMaxValue(max);
    e->SetValue(min);
    s->Place(e, x, y, EditWidth, EditHeight);
    return e;
}

// A fixed list at (x, y), wider than designed where one of its items, or of the
// texts it will hold later (sizing), needs it.
QComboBox* MakeList(TToolSection* s, const char* name, int x, int y, int width, const QStringList& items,
                    const QStringList& sizing = {})
{
    auto* c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(false);
    c->addItems(items);
    c->setCurrentIndex(-1);
    s->Place(c, x, y, width, EditHeight);
    // wider than designed where an item's text needs it (in the window's font)
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    for (const QString& item : items + sizing) {
        const QSize text(c->fontMetrics().horizontalAdvance(item), c->fontMetrics().height());
        width = qMax(width, c->style()->sizeFromContents(QStyle::CT_ComboBox, &opt, text, c).width());
    }
    c->resize(width, EditHeight);
    return c;
}

QCheckBox* MakeCheck(TToolSection* s, const char* name, const QString& text, int x, int y, bool textLeft,
                     int width = -1, int nextX = -1)
{
    auto* c = new QCheckBox(text);
    c->setObjectName(QString::fromLatin1(name));
    if (textLeft)
        c->setLayoutDirection(Qt::RightToLeft);
    s->Place(c, x, y);
    c->adjustSize();
    // A wider text than designed widens the box; one with its text on the left keeps
    // its box where it was and grows to the left.
    if (width > 0 && c->width() > width && textLeft)
        c->move(qMax(0, x + width - c->width()), c->y());
    else if (width > 0)
        c->resize(qMax(width, c->width()), c->height());
    if (nextX >= 0 && x + c->width() > nextX - LabelGap)
        c->move(qMax(0, nextX - LabelGap - c->width()), c->y());
    return c;
}

QRadioButton* MakeRadio(TToolSection* s, const char* name, const QString& text, int x, int y)
{
    auto* r = new QRadioButton(text);
    r->setObjectName(QString::fromLatin1(name));
    r->setEnabled(false);
    s->Place(r, x, y);
    r->adjustSize();
    // the buttons stand 20 pixels apart, whatever the face's line height
    r->resize(r->width(), qMin(r->height(), RadioPitch));
    return r;
}

// Keeps the exchange log of a section at the height of the whole lines that fit
// below its top in the section.
class TWholeLines final : public QObject {
public:
    TWholeLines(TToolSection* section, TExchangeLogView* log)
        : QObject(section), section_(section), log_(log), top_(log->y())
    {
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == section_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
            Fit();
        return QObject::eventFilter(watched, e);
    }

private:
    void Fit()
    {
        const int room = section_->height() - top_;
        const int lines = std::max(1, log_->LinesIn(room));
        log_->resize(log_->width(), log_->HeightForLines(lines));
    }

    TToolSection* section_;
    TExchangeLogView* log_;
    int top_;  // the log's top in its section
};

QToolButton* MakeSpeedButton(TToolSection* s, const char* name, const QString& text, int x, int y)
{
    auto* b = new QToolButton;
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    s->Place(b, x, y, ButtonWidth, ButtonHeight);
    return b;
}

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

void TFormMain::CreateDevPanel()
{
    const int height = ClientHeight - BtPanelHeight - StatusBarHeight;
    // The device panel scrolls where the screen is lower than the panel.
    DevScroll = new QScrollArea(this);
    DevScroll->setObjectName(QStringLiteral("DevScroll"));
    DevScroll->setFrameShape(QFrame::NoFrame);
    DevScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DevScroll->setGeometry(FindPanelWidth, BtPanelHeight, DevPanelWidth, height);
    DevPanel = new TToolPanel;
    DevPanel->setObjectName(QStringLiteral("DevPanel"));
    DevPanel->SetImages(&ImageList16);
    DevPanel->resize(DevPanelWidth, height);
    DevScroll->setWidget(DevPanel);
    DevPanel->SetCaption(QString());

    // ----- section 0: the measured gas
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Измеряемый газ:"), 100, false, Img16::Gauge);
    s->setObjectName(QStringLiteral("DevPanelSection0"));
    Label6 = MakeLabel(s, "Label6", QStringLiteral("Концентрация:"), 38, 56, 121);
    EditConc = MakeShowEdit(s, "EditConc", 121, 53);
    LGasUnit = MakeUnitLabel(s, "LGasUnit", 197, 56, 38);
    // a unit text and the label after it stand apart by more than a blank
    Label7 = MakeLabel(s, "Label7", QStringLiteral("Диапазон измерения:"), 241, 56, 357,
                       LGasUnit->geometry().right() + 1 + UnitGap);
    EditURV = MakeSpin(s, "EditURV", 357, 53, 0.01, 1, 100);
    LURVUnit = MakeUnitLabel(s, "LURVUnit", 433, 56, 60);
    Label8 = MakeLabel(s, "Label8", QStringLiteral("I токового выхода:"), 15, 90, 121);
    EditI = MakeShowEdit(s, "EditI", 121, 85);
    Label10 = MakeLabel(s, "Label10", QStringLiteral("мА"), 197, 90);
    Label9 = MakeLabel(s, "Label9", QStringLiteral("Температура:"), 281, 88, 357);
    EditTemp = MakeShowEdit(s, "EditTemp", 357, 85);
    LTempUnit = MakeLabel(s, "LTempUnit", QStringLiteral("С"), 433, 88);
    // the mark of old values, between the caption bar and the first row (StaleMark.cpp)
    // (left of the range's label, which may stand on two lines up to here)
    LStale = MakeLabel(s, "LStale", QString(), 15, 38);
    LStale->setGeometry(LStale->x(), LStale->y(), Label7->x() - LabelGap - LStale->x(), 14);
    LStale->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    LStale->setToolTip(QStringLiteral("Прибор не ответил или порт потерян: показаны значения последнего удачного чтения"));
    LStale->hide();

    // ----- section 1: the detector's options
    s = DevPanel->AddSection(QStringLiteral("Параметры"), 240, false, Img16::Options);
    s->setObjectName(QStringLiteral("DevPanelSection1"));
    LabelGas = MakeLabel(s, "LabelGas", QStringLiteral("Газ:"), 55, 153, 82);
    QStringList gasNames;
    for (const TGasCatalog catalog : {CurrentCatalog(), OlderFirmwareCatalog()})
        for (const GasEntry& row : catalog)
            gasNames << row.Name.toString();
    CBoxGas = MakeList(s, "CBoxGas", 82, 150, 148, {}, gasNames);
    LabelUnit = MakeLabel(s, "LabelUnit", QStringLiteral("Единица измерения:"), 248, 153, 357,
                          CBoxGas->geometry().right() + 1);
    CBoxUnit = MakeList(s, "CBoxUnit", 357, 150, 70, {});
    Label13 = MakeLabel(s, "Label13", QStringLiteral("Концентрация для магнитной градуировки:"), 127, 185, 357);
    EditMagnet = MakeSpin(s, "EditMagnet", 357, 182, 0.1, 10, 100);
    LMagnetUnit = MakeUnitLabel(s, "LMagnetUnit", 433, 185, 60);
    CBoxBlock1 = MakeCheck(s, "CBoxBlock1", QStringLiteral("Блокировать реле порога №1"), 16, 210, true);
    CBoxBlock2 = MakeCheck(s, "CBoxBlock2", QStringLiteral("Блокировать реле порога №2"), 251, 210, true);
    CBoxBlock = MakeCheck(s, "CBoxBlock", QStringLiteral("Блокировать показания при превышении порога №2"), 82, 210,
                          true, 288);
    Label11 = MakeLabel(s, "Label11", QStringLiteral("Порог №1:"), 59, 238, 121);
    EditLimit1 = MakeSpin(s, "EditLimit1", 121, 235, 0.1, 0, 100);
    LLimit1Unit = MakeUnitLabel(s, "LLimit1Unit", 197, 238, 60);
    Label12 = MakeLabel(s, "Label12", QStringLiteral("Порог №2:"), 295, 236, 357);
    EditLimit2 = MakeSpin(s, "EditLimit2", 357, 233, 0.1, 0, 100);
    LLimit2Unit = MakeUnitLabel(s, "LLimit2Unit", 433, 236, 60);
    Label14 = MakeLabel(s, "Label14", QStringLiteral("Гистерезис:"), 54, 266, 121);
    EditHyster = MakeSpin(s, "EditHyster", 121, 263, 0.1, 0, 100);
    LHysterUnit = MakeUnitLabel(s, "LHysterUnit", 197, 266, 60);
    Label16 = MakeLabel(s, "Label16", QStringLiteral("Нулевая зона:"), 278, 264, 357);
    EditZeroZone = MakeSpin(s, "EditZeroZone", 357, 261, 0.1, 0, 100);
    LZeroZoneUnit = MakeUnitLabel(s, "LZeroZoneUnit", 433, 264, 60);
    const QStringList relayModes{QStringLiteral("Нормально разомкнутое"), QStringLiteral("Нормально замкнутое")};
    const QString relayHint = QStringLiteral("Состояние реле в рабочем режиме");
    Label18 = MakeLabel(s, "Label18", QStringLiteral("Реле №1:"), 26, 295, 82);
    CBoxRelay1 = MakeList(s, "CBoxRelay1", 82, 292, 148, relayModes);
    Label19 = MakeLabel(s, "Label19", QStringLiteral("Реле №2:"), 251, 295, 307);
    CBoxRelay2 = MakeList(s, "CBoxRelay2", 307, 292, 148, relayModes);
    Label20 = MakeLabel(s, "Label20", QStringLiteral("Реле диаг.:"), 17, 325, 82);
    CBoxRelayD = MakeList(s, "CBoxRelayD", 82, 322, 148, relayModes);
    for (QComboBox* c : {CBoxRelay1, CBoxRelay2, CBoxRelayD})
        c->setToolTip(relayHint);
    SpBtSetOptions = MakeSpeedButton(s, "SpBtSetOptions", QStringLiteral("Записать"), 357, 320);

    // ----- section 2: line settings and address
    s = DevPanel->AddSection(QStringLiteral("Настройки связи"), 106, false, Img16::Link);
    s->setObjectName(QStringLiteral("DevPanelSection2"));
    Label2 = MakeLabel(s, "Label2", QStringLiteral("Скорость:"), 16, 396, 74);
    CBoxBaud = MakeList(s, "CBoxBaud", 74, 393, 80,
                        {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                         QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                         QStringLiteral("115200")});
    Label3 = MakeLabel(s, "Label3", QStringLiteral("Четность:"), 168, 396, 226);
    CBoxPar = MakeList(s, "CBoxPar", 226, 393, 80, {QStringLiteral("Нет"), QStringLiteral("Нечет"), QStringLiteral("Чет")});
    Label4 = MakeLabel(s, "Label4", QStringLiteral("Стоп-бит:"), 320, 396, 377);
    CBoxStopBit = MakeList(s, "CBoxStopBit", 377, 393, 50, {QStringLiteral("1"), QStringLiteral("2")});
    Label5 = MakeLabel(s, "Label5", QStringLiteral("Адрес:"), 33, 432, 74);
    SEditAddr = MakeSpin(s, "SEditAddr", 74, 429, 1, 1, 247);
    SEditAddr->SetDecimals(0);
    SpBtSetAddr = MakeSpeedButton(s, "SpBtSetAddr", QStringLiteral("Записать"), 357, 429);

    // ----- section 3: current output
    s = DevPanel->AddSection(QStringLiteral("Настройка токового выхода"), 96, false, Img16::Current);
    s->setObjectName(QStringLiteral("DevPanelSection3"));
    ChBoxCurrFix = MakeCheck(s, "ChBoxCurrFix", QStringLiteral("Фиксировать ток:"), 33, 496, false, -1, 152);
    RBt01mA = MakeRadio(s, "RBt01mA", QStringLiteral("1 мА"), 152, 496);
    RBt04mA = MakeRadio(s, "RBt04mA", QStringLiteral("4 мА"), 152, 516);
    RBt20mA = MakeRadio(s, "RBt20mA", QStringLiteral("20 мА"), 152, 536);
    RBt04mA->setChecked(true);
    LabelEditCurr = MakeLabel(s, "LabelEditCurr", QStringLiteral("Измеренное значение:"), 237, 497, 357);
    LabelEditCurr->setEnabled(false);
    EditCurr = MakeSpin(s, "EditCurr", 357, 494, 0.01, 0, 100);
    EditCurr->SetDecimals(2);
    EditCurr->SetValue(4);
    EditCurr->setEnabled(false);
    Label15 = MakeLabel(s, "Label15", QStringLiteral("мА"), 433, 497);
    Label15->setEnabled(false);
    SpBtSetCurr = MakeSpeedButton(s, "SpBtSetCurr", QStringLiteral("Записать"), 357, 526);
    SpBtSetCurr->setEnabled(false);

    // ----- section 4: the exchange log
    s = DevPanel->AddSection(QStringLiteral("Лог обмена"), 100, true, Img16::Log);
    s->setObjectName(QStringLiteral("DevPanelSection4"));
    Log = new TExchangeLogView;
    Log->setObjectName(QStringLiteral("Log"));
    Log->setReadOnly(true);
    Log->setMaximumBlockCount(LogLineLimit);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    s->Place(Log, 4, 583, 484, 76);
    // The log shows whole lines in the height its section has: the section takes
    // what the window's height leaves for the panel, or gives up what it lacks.
    s->installEventFilter(new TWholeLines(s, Log));
    DevPanel->SetStretchSection(DevPanel->SectionCount() - 1);

    // ----- section 5: the trend of the selected detector, folded at start
    s = DevPanel->AddSection(QStringLiteral("Тренд"), TrendSectionHeight, true, Img16::Gauge);
    s->setObjectName(QStringLiteral("DevPanelSection5"));
    const int trendTop = s->DesignTop() + TToolSection::CaptionHeight;
    TrendChart = new TTrendChart;
    TrendChart->setObjectName(QStringLiteral("TrendChart"));
    TrendChart->SetTimeBase(ClockZero);
    TrendChart->SetTrend(&Trend);
    s->Place(TrendChart, 4, trendTop + 3, 410, TrendSectionHeight - TToolSection::CaptionHeight - 7);
    SpBtTrendSave = MakeSpeedButton(s, "SpBtTrendSave", QStringLiteral("В файл"), 424, trendTop + 3);
    SpBtTrendSave->setToolTip(QStringLiteral("Сохранить тренд в файл"));
    SpBtTrendPicture = MakeSpeedButton(s, "SpBtTrendPicture", QStringLiteral("Рисунок"), 424, trendTop + 3 + 30);
    SpBtTrendPicture->setToolTip(QStringLiteral("Сохранить тренд как рисунок"));
    s->SetCollapsed(true);

    // The panel's caption (the detector, its firmware and its state) stays in view
    // over the top of the scrolled panel.
    DevCaption = new TToolPanelCaption(DevPanel, DevScroll);
    DevCaption->setObjectName(QStringLiteral("DevCaption"));
    DevCaption->setGeometry(0, 0, DevPanelWidth, TToolPanel::CaptionHeight);
    DevCaption->raise();

    for (TToolPanel* panel : {DevPanel, FindPanel})
        for (int i = 0; i < panel->SectionCount(); ++i)
            connect(panel->Section(i), &TToolSection::CollapsedChanged, this, [this] { FitToPanels(); });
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
