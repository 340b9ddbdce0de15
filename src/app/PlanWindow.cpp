/*
 * Shows the result of checking a line against its plan as a summary text over a read-only table.
 * The constructor builds everything in one pass: it counts the entries that are as planned,
 * appends the notes, then adds rows for the plan's entries and after them for the detectors
 * outside the plan. The helpers above it turn readings and verdicts into cell text. The check
 * itself is not kept, so Cell and Rows answer from the table widget.
 */
#include "app/PlanWindow.h"

#include "device/RegisterMap.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace sdv {

namespace {

// The zero is a fixed prefix, not padding to a width: 9400102 gives "09400102", and 123 would give
// "0123".
QString SerialText(const TReading& r)
{
    const std::int32_t serial = SerialFromRegisters(r.Registers[Reg::SerialHigh], r.Registers[Reg::SerialLow]);
    return QStringLiteral("0") + QString::number(serial);
}

// What the verdict leaves to say: the differences, or what the detector is instead.
QString DetailText(const TPlanCheck& c)
{
    // The parts end up in a fixed order, whichever of them are present: reason, differences,
    // firmware note, refusal. With none of them the join gives an empty cell.
    QStringList parts;
    if (c.Verdict == TPlanVerdict::Differs || c.Verdict == TPlanVerdict::OtherSerial)
        parts << c.DiffTexts();
    if (!c.Reason.isEmpty())
        parts.prepend(c.Reason);
    if (!c.FirmwareNote.isEmpty())
        parts << c.FirmwareNote;
    if (!c.Refusal.isEmpty())
        parts << QStringLiteral("не записать: ") + c.Refusal;
    return parts.join(QStringLiteral("; "));
}

}  // namespace

// An entry may have no reading, so this is checked before the registers are used.
QString PlanSerialText(const TLineCheckEntry& e) { return e.Reading ? SerialText(*e.Reading) : QString(); }

TPlanCheckDialog::TPlanCheckDialog(QWidget* parent, const TLineCheck& check, const QString& plan, const QStringList& notes)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PlanCheckDialog"));
    // The window deletes itself when closed, so it must be created with new, and a pointer kept to
    // it is invalid after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проверка по плану: ") + QFileInfo(plan).fileName());
    auto* layout = new QVBoxLayout(this);

    int asPlanned = 0;
    for (const TLineCheckEntry& e : check.Entries)
        asPlanned += e.Check.AsPlanned() ? 1 : 0;
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("PlanCheckSummary"));
    summary_->setWordWrap(true);
    // The opening words follow the check as a whole, while the numbers count entries: four of five
    // as planned gives "4 из 5".
    QString text = check.AsPlanned() ? QStringLiteral("Линия как в плане: %1 из %2.").arg(asPlanned).arg(check.Entries.size())
                                     : QStringLiteral("Как в плане: %1 из %2.").arg(asPlanned).arg(check.Entries.size());
    if (!check.NotInPlan.empty())
        text += QStringLiteral(" Нет в плане: %1.").arg(check.NotInPlan.size());
    for (const QString& n : notes)
        text += QLatin1Char('\n') + n;
    summary_->setText(text);
    layout->addWidget(summary_);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("PlanCheckTable"));
    // The column list sets the count, so the cells passed to add below must keep its length and
    // order.
    table_->setColumnCount(static_cast<int>(PlanWindowText::Columns.size()));
    table_->setHorizontalHeaderLabels(PlanWindowText::Columns);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(true);
    // Rows are appended, so the order of the calls is the order shown. The table takes ownership
    // of the items.
    const auto add = [this](const QStringList& cells, bool mark) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (mark)
                item->setForeground(QColor(0xB0, 0x00, 0x00));
            table_->setItem(row, c, item);
        }
    };
    for (const TLineCheckEntry& e : check.Entries)
        add({e.Row.Tag, e.Row.Place, QString::number(e.Row.Address), PlanSerialText(e), PlanVerdictText(e.Check.Verdict),
             DetailText(e.Check)},
            !e.Check.AsPlanned());
    // No plan row exists here, so tag and place stay empty, the last column holds the model, and
    // the row is marked in every case.
    for (const TReading& r : check.NotInPlan)
        add({QString(), QString(), QString::number(r.Detector.Address), SerialText(r), PlanWindowText::NotInPlan,
             r.Model},
            true);
    // Columns come first, because the height of a wrapped row depends on their widths.
    table_->resizeColumnsToContents();
    table_->resizeRowsToContents();
    layout->addWidget(table_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("Закрыть"));
    // The Close button has the reject role, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    resize(900, 360);
}

QString TPlanCheckDialog::Cell(int row, int column) const
{
    // A position without an item gives null, which is returned as an empty string.
    const QTableWidgetItem* item = table_->item(row, column);
    return item ? item->text() : QString();
}

int TPlanCheckDialog::Rows() const { return table_->rowCount(); }

}  // namespace sdv
