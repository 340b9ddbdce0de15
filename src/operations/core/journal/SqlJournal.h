#pragma once
// The service journal in one SQLite file (Qt SQL's QSQLITE driver): write-ahead
// logging, one transaction per record, a short wait for a file another program holds,
// the schema's version in PRAGMA user_version and migrated forward when the program
// opens an older file. Every instance has a connection of its own, so that two
// journals (two files, or the window and a test) never share one.
//
// A file is this program's journal only when it carries the program's mark (PRAGMA
// application_id) and the tables of its version; anything else is refused and left as
// it is. A journal of the release before the mark is known by its exact tables and
// columns and gets the mark. Every read is read to its end or fails as a whole.

#include "operations/core/journal/JournalRecord.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace sdv {

class TSqlJournal final : public IJournal {
public:
    // The schema this program writes.
    static constexpr int SchemaVersion = 2;
    // The program's mark in the file's header (PRAGMA application_id): "SDVT".
    static constexpr std::int32_t ApplicationId = 0x53445654;
    // How long a write waits for a file another program is writing.
    static constexpr int BusyTimeoutMs = 250;
    // A file up to this size is checked whole (PRAGMA quick_check) when it is opened,
    // some 40 ms at most; a bigger one is found damaged by the read that meets the damage.
    static constexpr qint64 CheckedWhenOpenedBytes = 32LL << 20;

    // checkedBytes: the largest file checked whole when it is opened.
    explicit TSqlJournal(qint64 checkedBytes = CheckedWhenOpenedBytes);
    ~TSqlJournal() override;
    TSqlJournal(const TSqlJournal&) = delete;
    TSqlJournal& operator=(const TSqlJournal&) = delete;

    // Opens (or makes) the journal at path, its folder made when missing. False with
    // the reason in the user's words: the file is not a journal (corrupt, another
    // program's database), it is held by another program, it is of a newer program,
    // the folder cannot be written.
    bool Open(const QString& path, QString* error);
    bool IsOpen() const;
    QString Path() const { return path_; }

    bool Add(TJournalRecord& record, QString* error) override;
    bool SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error) override;
    TJournalFound Find(const TJournalFilter& filter) const override;
    std::optional<QString> Setting(const QString& key, QString* error) const override;
    bool SetSetting(const QString& key, const QString& value, QString* error) override;
    bool Tie(const TTagTie& tie, QString* error) override;
    TTagTiesFound Ties(const TTagTieFilter& filter) const override;

    // How many records the filter matches (its Limit and BeforeId are taken as well);
    // none, with the reason, when the journal cannot be read.
    std::optional<std::int64_t> Count(const TJournalFilter& filter, QString* error = nullptr) const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> d_;
    QString path_;
    qint64 checkedBytes_;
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
