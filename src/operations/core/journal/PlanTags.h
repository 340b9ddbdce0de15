#pragma once
// The journal's ties of a line's plan: each tag tied to the serial number read at its
// row's address once the line was checked, and the tag a serial number was last tied to.

#include "operations/core/journal/JournalRecord.h"
#include "operations/core/plan/PlanCheck.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace sdv {

// Each row that something answered at, with a tag, tied to the serial number read
// there (port: the line it was read on; plan: the plan's file). What could not be tied,
// one line each ("ГЗ-1 (#1) 09400102: …"); journal null: one line saying so when there
// was anything to tie.
QStringList TieLineTags(IJournal* journal, const TLineCheck& check, const QString& plan, const QString& port,
                        const QDateTime& now);

// The tag the journal last tied the serial number to (empty: none, no journal, or a
// journal that cannot be read).
QString TagOfSerial(const IJournal* journal, std::int32_t serial);

// The text of a device tree's node: "#5 : 09400101", and the tag after it when the
// journal ties the serial number to one ("#5 : 09400101  ГЗ-12").
QString TaggedNodeText(const IJournal* journal, int address, std::int32_t serial);

}  // namespace sdv
