#pragma once
// When the engineer's name is asked for: at an action that changes a detector, each
// time while no name is kept with the journal. What only reads or looks (a read, the
// scan, the search for the line's settings, the event log's download, a settings file
// saved) asks nothing.

namespace sdv {

class TOperation;

// True for an operation that writes to a detector (its settings, its calibration, its
// current output, its event log erased), as the operation states its action.
bool ChangesDetector(const TOperation& op);

}  // namespace sdv
