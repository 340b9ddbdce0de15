// The port button and the port list of the main window.

#include "app/PortFailure.h"
#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"

namespace sdv {

// Opens the port settings dialog on the port's present settings. A confirmed
// choice is applied at once (to an open port too); a setting the port refuses
// leaves the port as it was and is reported. The port text is rebuilt in either
// case and shows what the port really has.
void TFormMain::bCfgClick()
{
    TLineSettings settings = ComPort.Settings();
    QString error;
    if (Dialogs().PortSettings(this, ComBox->EntryText(), settings))
        ComPort.SetSettings(settings, &error);
    ShowPortText();
    if (!error.isEmpty())
        ShowError(error);
}

// The user chose a port: the port component has switched already (and reopened
// an open port), and what was asked on the old line is gone with it. A port that
// could not be reopened is reported.
void TFormMain::ComBoxChange(const QString& error)
{
    PortChanged(*this);
    ShowPortText();
    if (!error.isEmpty())
        ShowError(error);
}

// The port was closed: nothing that the service channel relies on.
void TFormMain::ComPortClose() {}

}  // namespace sdv
