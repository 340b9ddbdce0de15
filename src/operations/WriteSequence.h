#pragma once
// Writing settings into a detector from the device panel. Each write runs as an
// operation of its own (operations/core/ops/WriteOps.h): the option sequence, the
// address and range writes, the current output and the 20 mA trim of older firmware;
// the register plans (operations/core/WritePlan.h) say what each write sends, from the
// panel as plain data.

#include "operations/core/OperationTexts.h"
#include "operations/core/WritePlan.h"
