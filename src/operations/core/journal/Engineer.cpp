#include "operations/core/journal/Engineer.h"

#include "operations/core/Operation.h"

namespace sdv {

bool ChangesDetector(TLineOp kind, TServiceTask task)
{
    switch (kind) {
    case TLineOp::Options:
    case TLineOp::Range:
    case TLineOp::Address:
    case TLineOp::Output:
    case TLineOp::Trim:
    case TLineOp::Calibration:
        return true;
    case TLineOp::ServiceSwitch:
    case TLineOp::Service:
        return task == TServiceTask::ToxicZero || task == TServiceTask::EraseLog;
    case TLineOp::None:
    case TLineOp::Scan:
    case TLineOp::Discover:
    case TLineOp::Read:
        return false;
    }
    return false;
}

bool ChangesDetector(const TOperation& op) { return ChangesDetector(op.Kind(), op.AskedTask()); }

}  // namespace sdv
