#include "sim/PtyLine.h"

#include <QSocketNotifier>

// Windows has no pseudo-terminal: the simulator serves a COM port instead (sdv-sim -p
// COM5, through SimSerialLine). The line is never open and says why.

namespace sdv {

void PtyLine::Open()
{
    error_ = QStringLiteral("Windows has no pseudo-terminals: serve a COM port with -p COM5");
}

void PtyLine::Close() {}

void PtyLine::Deliver(const SimChunk&) {}

TLineSettings PtyLine::Settings() const { return TLineSettings{0, 8, TParity::pNone, TStopBits::sbOne}; }

}  // namespace sdv
