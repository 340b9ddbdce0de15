#pragma once
// The service journal in one SQLite file (Qt SQL's QSQLITE driver): write-ahead
// logging, one transaction per record, a short wait for a file another program holds,
// the schema's version in PRAGMA user_version and migrated forward when the program
// opens an older file. Every instance has a connection of its own, so that two
// journals (two files, or the window and a test) never share one.

#include "operations/core/journal/JournalRecord.h"

#include <QString>

#include <memory>

namespace sdv {

class TSqlJournal final : public IJournal {
public:
    // The schema this program writes.
    static constexpr int SchemaVersion = 2;
    // How long a write waits for a file another program is writing.
    static constexpr int BusyTimeoutMs = 250;

    TSqlJournal();
    ~TSqlJournal() override;
    TSqlJournal(const TSqlJournal&) = delete;
    TSqlJournal& operator=(const TSqlJournal&) = delete;

    // Opens (or makes) the journal at path, its folder made when missing. False with
    // the reason in the user's words: the file is not a journal (corrupt), it is held
    // by another program, it is of a newer program, the folder cannot be written.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const;
    QString Path() const { return path_; }

    bool Add(TJournalRecord& record, QString* error) override;
    bool SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error) override;
    bool SetResult(std::int64_t id, TJournalResult result, QString* error) override;
    std::vector<TJournalRecord> Find(const TJournalFilter& filter) const override;
    QString Setting(const QString& key) const override;
    bool SetSetting(const QString& key, const QString& value, QString* error) override;

    // How many records the filter matches (its Limit and BeforeId are taken as well).
    std::int64_t Count(const TJournalFilter& filter) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> d_;
    QString path_;
};

// Where the program keeps its journal: the environment variable SDV_JOURNAL when set,
// else "journal.sqlite" in the user's data folder (QStandardPaths::AppDataLocation).
QString DefaultJournalPath();

// Opens the journal the program runs with at path (DefaultJournalPath() when empty)
// and makes it the program's journal. False with the reason (the program then runs
// without one, and every record is said to be lost).
bool OpenProgramJournal(const QString& path, QString* error);
// Why the program's journal could not be opened (empty when it was, or when none was
// asked for: a test, the pictures of the windows).
QString ProgramJournalFailure();

}  // namespace sdv
