#pragma once
// The port text of status panel 0 ("COM1: 19200 / 8-Even-1") and the names of
// the line settings it is made of.

#include "link/ByteChannel.h"

#include <QString>

#include <array>

namespace sdv {

// Parity names by parity code 0..4 (TParity).
inline constexpr std::array<const char*, 5> ParityNames{"None", "Odd", "Even", "Mark", "Space"};

QString ParityName(TParity p);
// "1" for one stop bit, "1.5" for one and a half, "2" for two.
QString StopBitsFigure(TStopBits s);
// Data bits as shown: 4..8, any other value as 8.
int ShownByteSize(int byteSize);

// "19200 / 8-Even-1": baud, data bits, parity and stop bits.
QString PortSettingsText(const TLineSettings& s);
// "19200 8E1": the same, short, where room is scarce (a status panel).
QString ShortSettingsText(const TLineSettings& s);
// entryText + ": " + baud + " / " + data bits + "-" + parity + "-" + stop bits.
QString PortText(const QString& entryText, const TLineSettings& s);
// The same for the port named port; a raw TCP port (tcp://) runs at the settings of
// its server, whatever the program has, and says so instead.
QString PortText(const QString& entryText, const QString& port, const TLineSettings& s);

}  // namespace sdv
