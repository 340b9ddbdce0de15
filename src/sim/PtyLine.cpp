#include "sim/PtyLine.h"

#include <QSocketNotifier>

// What the line is on every platform; opening, reading and writing the terminal are
// PtyLine_posix.cpp's (PtyLine_win.cpp: Windows has none).

namespace sdv {

PtyLine::PtyLine(IClock& clock) : PtyLine(clock, nullptr) {}

PtyLine::PtyLine(IClock& clock, SimBus& bus) : PtyLine(clock, &bus) {}

PtyLine::PtyLine(IClock& clock, SimBus* bus)
    : clock_(clock), bus_(bus), delivery_(clock, [this](const SimChunk& c) { Deliver(c); })
{
    if (!bus_) {
        ownBus_ = std::make_unique<SimBus>();
        bus_ = ownBus_.get();
    }
    Open();
}

PtyLine::~PtyLine() { Close(); }

}  // namespace sdv
