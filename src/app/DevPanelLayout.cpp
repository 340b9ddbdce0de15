// The device panel of the main window: the scrolled panel, its six sections, each
// built with its controls at the design's positions, and its caption kept in view.

#include "app/PanelControls.h"
#include "app/UnitMain.h"

#include "app/widgets/ExchangeLogView.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "app/widgets/TrendChart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace sdv {

using namespace layout;

namespace {

constexpr int TrendSectionHeight = 170;
// A unit text and the label after it stand apart by more than a blank.
constexpr int UnitGap = 5;

// Keeps the exchange log of a section at the height of the whole lines that fit
// below its top in the section.
class TWholeLines final : public QObject {
public:
    // The log must already stand at its place in the section, because its y is read once here and
    // kept. The section is the QObject parent, so the filter lives as long as the section and
    // needs no other owner.
    TWholeLines(TToolSection* section, TExchangeLogView* log)
        : QObject(section), section_(section), log_(log), top_(log->y())
    {
    }

    // A resize event arrives after the widget has its new size, so Fit can read the section's
    // height at once. The event then goes on to the section as usual.
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == section_ && (e->type() == QEvent::Resize || e->type() == QEvent::Show))
            Fit();
        return QObject::eventFilter(watched, e);
    }

private:
    void Fit()
    {
        // The room can be zero or negative while the section is shorter than the log's top; the
        // log then keeps one line.
        const int room = section_->height() - top_;
        const int lines = std::max(1, log_->LinesIn(room));
        log_->resize(log_->width(), log_->HeightForLines(lines));
    }

    TToolSection* section_;
    TExchangeLogView* log_;
    int top_;  // the log's top in its section
};

}  // namespace

// The order of the calls counts. Sections are found by index later (the decoding takes section 0
// for the gas caption), CreateLogSection makes the last section so far the stretching one, and the
// caption bar needs both the scroll area and the panel. FindPanel must exist before this runs, as
// its sections are connected here too.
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
    // The scroll area becomes the panel's parent and owner. It does not resize the panel by
    // itself, since widgetResizable stays off, so the size set above holds until code changes it.
    DevScroll->setWidget(DevPanel);
    DevPanel->SetCaption(QString());

    CreateGasSection();
    CreateOptionsSection();
    CreateLinkSection();
    CreateCurrentSection();
    CreateLogSection();
    CreateTrendSection();
    CreateDevCaption();

    // The connections are made after the sections are built, so folding the trend section during
    // its creation does not run FitToPanels. A section added later would need its own connection.
    for (TToolPanel* panel : {DevPanel, FindPanel})
        for (int i = 0; i < panel->SectionCount(); ++i)
            connect(panel->Section(i), &TToolSection::CollapsedChanged, this, [this] { FitToPanels(); });
}

void TFormMain::CreateGasSection()
{
    // The y positions are counted from the top of the panel's design, not of the section, so they
    // run on from section to section: 53 for the first edit here, 150 for the first list of the
    // next one.
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Измеряемый газ:"), 100, false, Img16::Gauge);
    s->setObjectName(QStringLiteral("DevPanelSection0"));
    // The last number is the left edge of the control the label names: 121 is where EditConc
    // stands. Moving an edit means changing this number as well.
    Label6 = MakeLabel(s, "Label6", QStringLiteral("Концентрация:"), 38, 56, 121);
    EditConc = MakeShowEdit(s, "EditConc", 121, 53);
    LGasUnit = MakeUnitLabel(s, "LGasUnit", 197, 56, 38);
    // The last argument keeps the label clear of LGasUnit. QRect::right() is the last column
    // inside the rectangle, so 1 is added: a unit label at 197 and 38 wide ends at 234, and 234 +
    // 1 + 5 gives 240, just before the 241 asked for.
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
    // Label7 must have its position by now, as the width ends LabelGap before it: with Label7 at
    // 241 it is 241 - LabelGap - 15. The height of 14 ends the mark at 52, just above the edits at
    // 53.
    LStale->setGeometry(LStale->x(), LStale->y(), Label7->x() - LabelGap - LStale->x(), 14);
    LStale->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    LStale->setToolTip(QStringLiteral("Прибор не ответил или порт потерян: показаны значения последнего удачного чтения"));
    LStale->hide();
}

void TFormMain::CreateOptionsSection()
{
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Параметры"), 240, false, Img16::Options);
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
    // Three boxes share this row, and CBoxBlock, starting at 82, lies across the other two. Their
    // visibility is part of the panel state; showing them together would draw one over another.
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
    // The order of the texts counts: the panel state holds a list's choice as an index, 0 for
    // normally open and 1 for normally closed.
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
}

void TFormMain::CreateLinkSection()
{
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Настройки связи"), 106, false, Img16::Link);
    s->setObjectName(QStringLiteral("DevPanelSection2"));
    Label2 = MakeLabel(s, "Label2", QStringLiteral("Скорость:"), 16, 396, 74);
    // Here too the choice is carried as an index, so 9600 is 3; a rate inserted in the middle
    // would shift those after it.
    CBoxBaud = MakeList(s, "CBoxBaud", 74, 393, 80,
                        {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                         QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                         QStringLiteral("115200")});
    Label3 = MakeLabel(s, "Label3", QStringLiteral("Четность:"), 168, 396, 226);
    CBoxPar = MakeList(s, "CBoxPar", 226, 393, 80, {QStringLiteral("Нет"), QStringLiteral("Нечет"), QStringLiteral("Чет")});
    Label4 = MakeLabel(s, "Label4", QStringLiteral("Стоп-бит:"), 320, 396, 377);
    CBoxStopBit = MakeList(s, "CBoxStopBit", 377, 393, 50, {QStringLiteral("1"), QStringLiteral("2")});
    Label5 = MakeLabel(s, "Label5", QStringLiteral("Адрес:"), 33, 432, 74);
    // Modbus gives single slaves the addresses 1 to 247, 0 being the broadcast, so the edit keeps
    // to that range and shows no decimals.
    SEditAddr = MakeSpin(s, "SEditAddr", 74, 429, 1, 1, 247);
    SEditAddr->SetDecimals(0);
    SpBtSetAddr = MakeSpeedButton(s, "SpBtSetAddr", QStringLiteral("Записать"), 357, 429);
}

void TFormMain::CreateCurrentSection()
{
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Настройка токового выхода"), 96, false, Img16::Current);
    s->setObjectName(QStringLiteral("DevPanelSection3"));
    ChBoxCurrFix = MakeCheck(s, "ChBoxCurrFix", QStringLiteral("Фиксировать ток:"), 33, 496, false, -1, 152);
    RBt01mA = MakeRadio(s, "RBt01mA", QStringLiteral("1 мА"), 152, 496);
    RBt04mA = MakeRadio(s, "RBt04mA", QStringLiteral("4 мА"), 152, 516);
    RBt20mA = MakeRadio(s, "RBt20mA", QStringLiteral("20 мА"), 152, 536);
    // The checked level and the 4 put into EditCurr below agree at the start; change them
    // together.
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
}

void TFormMain::CreateLogSection()
{
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Лог обмена"), 100, true, Img16::Log);
    s->setObjectName(QStringLiteral("DevPanelSection4"));
    Log = new TExchangeLogView;
    Log->setObjectName(QStringLiteral("Log"));
    Log->setReadOnly(true);
    Log->setMaximumBlockCount(LogLineLimit);
    Log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Placing the log comes before the filter is made, which reads the log's y. The height of 76
    // is a start value that the filter replaces at the first show or resize.
    s->Place(Log, 4, 583, 484, 76);
    // The log shows whole lines in the height its section has: the section takes
    // what the window's height leaves for the panel, or gives up what it lacks.
    s->installEventFilter(new TWholeLines(s, Log));
    // At this moment the last section is the log's. After CreateTrendSection the same expression
    // would pick the trend.
    DevPanel->SetStretchSection(DevPanel->SectionCount() - 1);
}

void TFormMain::CreateTrendSection()
{
    // folded at start
    TToolSection* s = DevPanel->AddSection(QStringLiteral("Тренд"), TrendSectionHeight, true, Img16::Gauge);
    s->setObjectName(QStringLiteral("DevPanelSection5"));
    const int trendTop = s->DesignTop() + TToolSection::CaptionHeight;
    TrendChart = new TTrendChart;
    TrendChart->setObjectName(QStringLiteral("TrendChart"));
    TrendChart->SetTimeBase(ClockZero);
    TrendChart->SetTrend(&Trend);
    // The chart takes what the caption bar leaves of the section, less 7: 3 above the chart and 4
    // below it.
    s->Place(TrendChart, 4, trendTop + 3, 410, TrendSectionHeight - TToolSection::CaptionHeight - 7);
    SpBtTrendSave = MakeSpeedButton(s, "SpBtTrendSave", QStringLiteral("В файл"), 424, trendTop + 3);
    SpBtTrendSave->setToolTip(QStringLiteral("Сохранить тренд в файл"));
    SpBtTrendPicture = MakeSpeedButton(s, "SpBtTrendPicture", QStringLiteral("Рисунок"), 424, trendTop + 3 + 30);
    SpBtTrendPicture->setToolTip(QStringLiteral("Сохранить тренд как рисунок"));
    s->SetCollapsed(true);
}

void TFormMain::CreateDevCaption()
{
    // The panel's caption (the detector, its firmware and its state) stays in view
    // over the top of the scrolled panel.
    DevCaption = new TToolPanelCaption(DevPanel, DevScroll);
    DevCaption->setObjectName(QStringLiteral("DevCaption"));
    // The position is relative to DevScroll, not to the panel inside it, so scrolling the panel
    // does not move the bar.
    DevCaption->setGeometry(0, 0, DevPanelWidth, TToolPanel::CaptionHeight);
    DevCaption->raise();
}

}  // namespace sdv
