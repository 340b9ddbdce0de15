#pragma once
// The tie of a tag of a line's plan ("ГЗ-1", its place) to the detector found at the
// row's address: its serial number as read there. The journal keeps every pair of a
// serial number and a tag once, with when it was first and last found so, so that a
// detector moved to another place, or a place given a new detector, leaves both ties.

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdv {

struct TTagTie {
    QString Tag;          // "ГЗ-1"
    QString Place;        // "компрессорная"
    int Address = 0;      // the row's address, where the detector answered
    std::int32_t Serial = 0;
    QString Line;         // the port it was found on
    QString Plan;         // the plan's file
    QDateTime FirstAt;    // UTC: when the pair was first found (set by the journal)
    QDateTime At;         // UTC: when it was found so last
};

// Which ties a look-up wants: those of a serial number, of a tag (the letter case as
// written), or both given: that pair. Newest first.
struct TTagTieFilter {
    std::optional<std::int32_t> Serial;
    QString Tag;  // empty: any
};

// Every tie the filter matches, newest (last found) first; or none and the reason when
// the journal could not be read to the end.
struct TTagTiesFound {
    std::vector<TTagTie> Ties;
    QString Error;
    bool Ok() const { return Error.isEmpty(); }
};

}  // namespace sdv
