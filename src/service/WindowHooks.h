#pragma once
// The main window's side of the service operations: their exchange-log lines go to
// the window's log, their messages to message boxes.

#include "service/core/ServiceChannel.h"

namespace sdv {

class TFormMain;

TServiceHooks WindowServiceHooks(TFormMain& form);

}  // namespace sdv
