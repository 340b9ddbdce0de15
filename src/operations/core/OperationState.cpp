/*
 * Clears Sequence once an options, range or trim operation has ended.
 */
#include "operations/core/OperationState.h"

namespace sdv {

void TOperationState::OperationEnded(const TLineEnded& ended)
{
    if (TLineOperation::IsWriteChain(ended.Op))
        Sequence.reset();
}

}  // namespace sdv
