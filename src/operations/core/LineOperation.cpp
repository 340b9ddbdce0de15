#include "operations/core/LineOperation.h"

namespace sdv {

bool TLineOperation::Begin(TLineOp op, int address, TServiceTask task)
{
    if (op_ != TLineOp::None || op == TLineOp::None)
        return false;
    op_ = op;
    address_ = address;
    task_ = task;
    ++serial_;
    if (OnChange)
        OnChange();
    return true;
}

void TLineOperation::EnterService()
{
    if (op_ != TLineOp::ServiceSwitch)
        return;
    op_ = TLineOp::Service;
    if (OnChange)
        OnChange();
}

void TLineOperation::EnterServiceToReturn()
{
    if (op_ != TLineOp::ServiceSwitch)
        return;
    task_ = TServiceTask::ReturnOnly;
    EnterService();
}

void TLineOperation::End(TLineEnd why)
{
    if (op_ == TLineOp::None)
        return;
    const TLineEnded ended{op_, address_, task_, why};
    op_ = TLineOp::None;
    address_ = -1;
    task_ = TServiceTask::None;
    if (OnChange)
        OnChange();
    if (OnEnd)
        OnEnd(ended);
}

void TLineOperation::EndIf(TLineOp op, TLineEnd why)
{
    if (op_ == op)
        End(why);
}

}  // namespace sdv
