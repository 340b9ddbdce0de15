#pragma once
// The journal's records as a table for the journal window: newest first, those of a
// filter, taken from the journal a page at a time as the view scrolls down to them
// (so that a journal of a million records opens and filters as fast as one of ten).
// A page that cannot be read empties the table: it shows all the filter's records or
// none, and says why.

#include "operations/core/journal/JournalRecord.h"

#include <QAbstractTableModel>
#include <QHash>

#include <functional>
#include <vector>

namespace sdv {

class TJournalModel final : public QAbstractTableModel {
public:
    // Records taken from the journal at a time.
    static constexpr int PageSize = 200;

    explicit TJournalModel(QObject* parent = nullptr);

    // The journal shown (null: none, an empty table) and the filter; both load the
    // first page anew.
    void SetJournal(IJournal* journal);
    void SetFilter(const TJournalFilter& filter);
    const TJournalFilter& Filter() const { return filter_; }
    // Loads the first page again (a record was added).
    void Reload();
    // Every record of the filter (for the export), newest first, or why they cannot be read.
    TJournalFound AllRecords() const;
    // Why the journal could not be read (the table is then empty); empty when it was.
    const QString& Error() const { return error_; }
    // Told each time a read of the journal fails, with the reason.
    std::function<void(const QString& error)> OnError;

    const TJournalRecord* Record(int row) const;
    // The tag the journal ties a serial number to (empty: none), as the table shows it
    // beside the serial number; looked up once a serial number while the table is loaded.
    QString TagOf(std::int32_t serial) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    TJournalFound Page(std::int64_t beforeId) const;
    // The table emptied after a read that failed, and the failure told.
    void Failed(const QString& error);

    IJournal* journal_ = nullptr;
    TJournalFilter filter_;
    std::vector<TJournalRecord> records_;
    bool more_ = false;
    QString error_;
    QStringList columns_;
    mutable QHash<std::int32_t, QString> tags_;
};

}  // namespace sdv
