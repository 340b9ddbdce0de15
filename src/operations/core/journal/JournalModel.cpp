/*
 * Serves journal records to Qt views as a read-only table that grows downward page by page.
 * Setting a journal or filter goes through a reload, which replaces the rows; the view then asks
 * whether more can be fetched and appends older records. A failed read, of the first page or a
 * later one, drops all rows and keeps the reason. Tags are looked up on demand and cached until
 * the next successful reload.
 */
#include "operations/core/journal/JournalModel.h"

#include "operations/core/journal/JournalText.h"
#include "operations/core/journal/PlanTags.h"

namespace sdv {

TJournalModel::TJournalModel(QObject* parent) : QAbstractTableModel(parent), columns_(JournalColumnsWithTag()) {}

void TJournalModel::SetJournal(IJournal* journal)
{
    journal_ = journal;
    Reload();
}

void TJournalModel::SetFilter(const TJournalFilter& filter)
{
    filter_ = filter;
    // Paging owns these two fields, so a caller's limit or starting Id is dropped here.
    filter_.Limit = 0;
    filter_.BeforeId = 0;
    Reload();
}

TJournalFound TJournalModel::Page(std::int64_t beforeId) const
{
    if (!journal_)
        return {};
    TJournalFilter f = filter_;
    f.BeforeId = beforeId;
    f.Limit = PageSize + 1;  // one more tells whether there are more
    return journal_->Find(f);
}

void TJournalModel::Reload()
{
    // Read before the reset begins, so that a failure goes through Failed() with its own reset and
    // the two never nest. Without a journal the page is empty but Ok, giving an empty table and no
    // error.
    TJournalFound page = Page(0);
    if (!page.Ok()) {
        Failed(page.Error);
        return;
    }
    beginResetModel();
    tags_.clear();  // ties found since are shown
    records_ = std::move(page.Records);
    error_.clear();
    // With 201 records returned, 200 are kept and more_ is true; the extra one is read again as
    // the first of the next page.
    more_ = records_.size() > static_cast<std::size_t>(PageSize);
    if (more_)
        records_.resize(PageSize);
    endResetModel();
}

void TJournalModel::Failed(const QString& error)
{
    beginResetModel();
    records_.clear();
    more_ = false;
    error_ = error;
    endResetModel();
    if (OnError)
        OnError(error_);
}

TJournalFound TJournalModel::AllRecords() const
{
    if (!journal_)
        return {};
    TJournalFilter f = filter_;
    f.Limit = 0;
    f.BeforeId = 0;
    return journal_->Find(f);
}

const TJournalRecord* TJournalModel::Record(int row) const
{
    return row >= 0 && row < static_cast<int>(records_.size()) ? &records_[static_cast<std::size_t>(row)] : nullptr;
}

QString TJournalModel::TagOf(std::int32_t serial) const
{
    // An empty tag is cached too, so a serial number without a tie is not looked up again for each
    // cell.
    const auto kept = tags_.constFind(serial);
    if (kept != tags_.constEnd())
        return *kept;
    const QString tag = TagOfSerial(journal_, serial);
    tags_.insert(serial, tag);
    return tag;
}

int TJournalModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int TJournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TJournalModel::data(const QModelIndex& index, int role) const
{
    const TJournalRecord* r = Record(index.row());
    if (!r || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const QStringList cells = JournalCellsWithTag(*r, TagOf(r->Serial));
    if (index.column() < 0 || index.column() >= cells.size())
        return {};
    if (role == Qt::ToolTipRole) {
        // the whole message and every change, one a line
        const int column = UntaggedColumn(index.column());
        if (column == MessageColumn)
            return r->Message;
        if (column == ChangesColumn)
            return JournalChangesText(*r).replace(QStringLiteral("; "), QStringLiteral("\n"));
        return {};
    }
    return cells[index.column()];
}

QVariant TJournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columns_.size())
        return {};
    return columns_[section];
}

bool TJournalModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && more_; }

void TJournalModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !more_ || records_.empty())
        return;
    // Records come newest first, so the last row has the Id below which the next page starts.
    TJournalFound found = Page(records_.back().Id);
    if (!found.Ok()) {
        Failed(found.Error);
        return;
    }
    std::vector<TJournalRecord>& page = found.Records;
    more_ = page.size() > static_cast<std::size_t>(PageSize);
    if (more_)
        page.resize(PageSize);
    // An empty page would give beginInsertRows a last row before the first; more_ is already false
    // here, so the view stops asking.
    if (page.empty())
        return;
    const int first = static_cast<int>(records_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(page.size()) - 1);
    for (TJournalRecord& r : page)
        records_.push_back(std::move(r));
    endInsertRows();
}

}  // namespace sdv
