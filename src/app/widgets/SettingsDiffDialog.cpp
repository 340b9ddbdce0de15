/*
 * Two dialogs that ask before settings are written. The first copies the changes into a table and
 * lets the user include or leave out the rows marked as line settings; ticking the box recolours
 * those rows and decides whether anything remains to be written, which enables the confirming
 * button. It writes nothing itself: the caller reads the answer and the state of the box. The
 * second returns the positions of the ticked names and can be confirmed only while at least one is
 * ticked.
 */
#include "app/widgets/SettingsDiffDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sdv {

namespace {

// Column positions; they must follow the order of the header labels and the column count of 4
// given to the table.
constexpr int ColDetector = 0;
constexpr int ColLabel = 1;
constexpr int ColOld = 2;
constexpr int ColNew = 3;
// Rows shown before the table scrolls (the dialog fits a laptop screen).
constexpr int VisibleRows = 12;

}  // namespace

// rows_ is a copy of the question's rows, and table row i shows rows_[i]. ShowLineRows() depends
// on that match, so the table must not be sorted or filtered on its own.
TSettingsDiffDialog::TSettingsDiffDialog(const TSettingsQuestion& question, bool withLine, QWidget* parent)
    : QDialog(parent), rows_(question.Rows)
{
    setObjectName(QStringLiteral("SettingsDiffDialog"));
    setWindowTitle(question.Title);
    auto* layout = new QVBoxLayout(this);

    LText = new QLabel(question.Text, this);
    LText->setObjectName(QStringLiteral("LText"));
    LText->setWordWrap(true);
    layout->addWidget(LText);

    Table = new QTableWidget(static_cast<int>(rows_.size()), 4, this);
    Table->setObjectName(QStringLiteral("Table"));
    Table->setHorizontalHeaderLabels({QStringLiteral("Прибор"), QStringLiteral("Параметр"), QStringLiteral("Сейчас"),
                                      QStringLiteral("Будет записано")});
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setSelectionMode(QAbstractItemView::NoSelection);
    Table->setFocusPolicy(Qt::NoFocus);
    Table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    // With a single detector its column would repeat one name, so it is hidden. For no rows all_of
    // is true without calling the lambda, so front() is not reached on an empty vector.
    const bool oneDetector = std::all_of(rows_.begin(), rows_.end(),
                                         [this](const TSettingsRow& r) { return r.Detector == rows_.front().Detector; });
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const TSettingsRow& r = rows_[static_cast<std::size_t>(i)];
        Table->setItem(i, ColDetector, new QTableWidgetItem(r.Detector));
        Table->setItem(i, ColLabel, new QTableWidgetItem(r.Label));
        Table->setItem(i, ColOld, new QTableWidgetItem(r.Old));
        Table->setItem(i, ColNew, new QTableWidgetItem(QStringLiteral("→ ") + r.New));
    }
    Table->setColumnHidden(ColDetector, oneDetector);
    // Needs the filled cells, and has to come before the widths are added up below.
    Table->resizeColumnsToContents();
    Table->horizontalHeader()->setStretchLastSection(true);
    int width = Table->frameWidth() * 2 + 24;
    for (int c = 0; c < Table->columnCount(); ++c)
        if (!Table->isColumnHidden(c))
            width += Table->columnWidth(c);
    // 5 rows give a table 5 rows high; 30 rows give 12 and a scroll bar.
    const int shown = std::min(static_cast<int>(rows_.size()), VisibleRows);
    Table->setMinimumSize(std::max(width, 420),
                          Table->horizontalHeader()->height() + Table->frameWidth() * 2
                              + shown * Table->verticalHeader()->defaultSectionSize() + 2);
    layout->addWidget(Table);

    if (question.OfferLine) {
        ChBoxLine = new QCheckBox(QStringLiteral("Записать адрес и настройки связи (последними)"), this);
        ChBoxLine->setObjectName(QStringLiteral("ChBoxLine"));
        // Set before the connection: the toggled handler would otherwise run ShowLineRows() while
        // BtOk is still null.
        ChBoxLine->setChecked(withLine);
        connect(ChBoxLine, &QCheckBox::toggled, this, [this] { ShowLineRows(); });
        layout->addWidget(ChBoxLine);
    }

    auto* buttons = new QDialogButtonBox(this);
    BtOk = buttons->addButton(QStringLiteral("Записать"), QDialogButtonBox::AcceptRole);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setDefault(true);  // a write to a safety device is never the default
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Sets the first colours and button state, once the table, the box and BtOk exist.
    ShowLineRows();
}

TSettingsDiffDialog::~TSettingsDiffDialog() = default;

// False when the box was not offered, so line rows then stay grey and do not count as something to
// write.
bool TSettingsDiffDialog::WithLine() const { return ChBoxLine && ChBoxLine->isChecked(); }

// Rows not marked Line keep their colour; they are written whatever the box says.
void TSettingsDiffDialog::ShowLineRows()
{
    const bool line = WithLine();
    const QColor off = palette().color(QPalette::Disabled, QPalette::Text);
    const QColor on = palette().color(QPalette::Active, QPalette::Text);
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (!rows_[static_cast<std::size_t>(i)].Line)
            continue;
        for (int c = 0; c < Table->columnCount(); ++c)
            if (QTableWidgetItem* item = Table->item(i, c))
                item->setForeground(line ? on : off);
    }
    // At least one row must be left to write: with only line rows and the box unticked the button
    // is off, and one ordinary row is enough to turn it on. No rows at all also leave it off.
    bool any = false;
    for (const TSettingsRow& r : rows_)
        any = any || !r.Line || line;
    BtOk->setEnabled(any);
}

TChooseDetectorsDialog::TChooseDetectorsDialog(const QString& title, const QStringList& names, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ChooseDetectorsDialog"));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, List);
        // Leaving out the selectable flag means that an entry can be ticked but not highlighted,
        // so there is no second kind of choice to confuse with the ticks.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    layout->addWidget(List);
    auto* buttons = new QDialogButtonBox(this);
    BtOk = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected after the list is filled, so that setting the first check states does not call it.
    // Each change counts the ticks afresh, so unticking the last entry disables the button again.
    connect(List, &QListWidget::itemChanged, this, [this] { BtOk->setEnabled(!Chosen().empty()); });
    BtOk->setEnabled(false);
    layout->addWidget(buttons);
}

TChooseDetectorsDialog::~TChooseDetectorsDialog() = default;

// Positions in the list of names given to the constructor, in ascending order; the caller must
// apply them to that same list.
std::vector<int> TChooseDetectorsDialog::Chosen() const
{
    std::vector<int> out;
    for (int i = 0; i < List->count(); ++i)
        if (List->item(i)->checkState() == Qt::Checked)
            out.push_back(i);
    return out;
}

}  // namespace sdv
