#pragma once
// The records a test reads back from a journal: every one of the filter, the test
// failed when the journal could not be read (never a part taken for all).

#include "operations/core/journal/JournalRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace sdv::test {

inline std::vector<TJournalRecord> RecordsFound(const IJournal& journal, const TJournalFilter& filter = {})
{
    TJournalFound found = journal.Find(filter);
    EXPECT_TRUE(found.Ok()) << found.Error.toStdString();
    return std::move(found.Records);
}

}  // namespace sdv::test
