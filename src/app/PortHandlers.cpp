// The port button and the port list of the main window.

#include "app/PortFailure.h"
#include "app/PortHandlers.h"
#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "link/NetChannel.h"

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
    MarkNodeLines();  // the detectors read on the line before stand greyed
    if (!error.isEmpty())
        ShowError(error);
    // A raw TCP port: the user is told once that the line is the server's.
    if (IsFixedLinePort(ComPort.Port()) && ComBox->ChoseNewEntry())
        ShowMessage(FixedLineNote(ComPort.Port()), TMsgKind::Warning);
}

void TFormMain::ComBoxChanging() { PortChanging(*this); }

bool RefuseServiceOnFixedLine(TFormMain& f)
{
    if (!IsFixedLinePort(f.ComPort.Port()))
        return false;
    f.ShowMessage(FixedLineServiceRefusal(f.ComPort.Port()), TMsgKind::Error);
    return true;
}

// The port was closed: nothing that the service channel relies on.
void TFormMain::ComPortClose() {}

}  // namespace sdv
