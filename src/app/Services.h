#pragma once
// What the windows are given from outside: the clock, the dialogs seam and the
// factory of byte channels. The program passes real ones; the tests pass a
// virtual clock, recording dialogs and a simulated line.

#include "app/Dialogs.h"
#include "link/ByteChannel.h"
#include "link/Clock.h"

namespace sdv {

struct TServices {
    IClock& Clock;
    IDialogs& Dialogs;
    ChannelFactory Channels;
};

}  // namespace sdv
