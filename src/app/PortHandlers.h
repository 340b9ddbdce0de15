#pragma once
// The port handlers of the main window besides its own methods (bCfgClick,
// ComBoxChange).

namespace sdv {

class TFormMain;

// The service mode needs the line switched to 9600 baud, which a raw TCP port
// (tcp://) cannot do: true (the user told why) when the window's port is one, so
// that the action sends nothing.
bool RefuseServiceOnFixedLine(TFormMain& form);

}  // namespace sdv
