/*
 * Keeps records, settings and tag ties in public containers that a test can fill or inspect
 * directly. Records are appended and numbered by position, which SetAsLeft relies on to find one
 * by its id, while Find walks them backwards to give the newest first. Two strings switch on
 * failures: one for Add, the other for Find, Setting and Ties.
 */
#pragma once
// A journal held in memory, for tests that need one without a database file.

#include "operations/core/journal/JournalRecord.h"

#include <QHash>

#include <algorithm>

namespace sdv::test {

class TMemoryJournal : public IJournal {
public:
    bool Add(TJournalRecord& record, QString* error) override
    {
        if (!FailWith.isEmpty()) {
            if (error)
                *error = FailWith;
            return false;
        }
        // The first record gets 1. The id is set on the caller's record before the copy is stored,
        // so both carry it.
        record.Id = static_cast<std::int64_t>(Records.size()) + 1;
        Records.push_back(record);
        return true;
    }
    bool SetAsLeft(std::int64_t id, const TJournalReading& reading, QString* error) override
    {
        if (id < 1 || id > static_cast<std::int64_t>(Records.size())) {
            if (error)
                *error = QStringLiteral("no record %1").arg(id);
            return false;
        }
        // Id 3 is Records[2]; removing or reordering records would break this.
        Records[static_cast<std::size_t>(id - 1)].AsLeft = reading;
        return true;
    }
    TJournalFound Find(const TJournalFilter& f) const override
    {
        if (!ReadFailsWith.isEmpty())
            return {{}, ReadFailsWith};
        std::vector<TJournalRecord> out;
        for (auto it = Records.rbegin(); it != Records.rend(); ++it) {
            const TJournalRecord& r = *it;
            // Since and Until are inclusive, BeforeId is not: of five records, Limit 2 gives ids 5
            // and 4, and BeforeId 4 then gives 3 and 2.
            if ((f.Serial && r.Serial != *f.Serial) || (f.Address && r.Address != *f.Address)
                || (f.Action && r.Action != *f.Action) || (f.Since.isValid() && r.At < f.Since)
                || (f.Until.isValid() && r.At > f.Until) || (f.BeforeId > 0 && r.Id >= f.BeforeId))
                continue;
            out.push_back(r);
            // Checked after the push, so a Limit of 0 or less means no limit.
            if (f.Limit > 0 && static_cast<int>(out.size()) >= f.Limit)
                break;
        }
        return {std::move(out), {}};
    }
    std::optional<QString> Setting(const QString& key, QString* error) const override
    {
        if (!ReadFailsWith.isEmpty()) {
            if (error)
                *error = ReadFailsWith;
            return std::nullopt;
        }
        // An unknown key gives a null string inside the optional; nullopt is kept for a failed
        // read.
        return Settings.value(key);
    }
    bool SetSetting(const QString& key, const QString& value, QString*) override
    {
        Settings.insert(key, value);
        return true;
    }
    // The ties kept newest first, one a pair of serial number and tag.
    bool Tie(const TTagTie& tie, QString*) override
    {
        // Tying an equal pair again moves it to the front instead of adding a second entry.
        std::erase_if(TagTies, [&](const TTagTie& t) { return t.Serial == tie.Serial && t.Tag == tie.Tag; });
        TagTies.insert(TagTies.begin(), tie);
        return true;
    }
    TTagTiesFound Ties(const TTagTieFilter& f) const override
    {
        if (!ReadFailsWith.isEmpty())
            return {{}, ReadFailsWith};
        TTagTiesFound found;
        for (const TTagTie& t : TagTies)
            if ((!f.Serial || t.Serial == *f.Serial) && (f.Tag.isEmpty() || t.Tag == f.Tag))
                found.Ties.push_back(t);
        return found;
    }

    std::vector<TJournalRecord> Records;  // oldest first
    QHash<QString, QString> Settings;
    std::vector<TTagTie> TagTies;  // newest first
    QString FailWith;  // non-empty: Add fails with this reason
    QString ReadFailsWith;  // non-empty: every read fails with this reason
};

}  // namespace sdv::test
