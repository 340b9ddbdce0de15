// Saving the exchange log: every line of the session (the window shows only the
// newest ones), each ending with CR LF, in Windows-1251 without a byte-order mark.
// The file is replaced only once the whole text is on disk, so a failed save leaves
// the old file as it was.

#include "app/UnitMain.h"
#include "link/files/ExchangeLogFile.h"

namespace sdv {

QStringList TFormMain::ExchangeLogLines() const { return Log->SessionText().Lines(); }

void TFormMain::ActSaveToFileExecute()
{
    SaveDialog.Filter = QStringLiteral("SDV log files (*.sdv)|*.SDV|Any file (*.*)|*.*");
    const QString fileName = Dialogs().SaveFileName(this, SaveDialog);
    if (fileName.isEmpty())
        return;
    const TFileResult result = SaveExchangeLogFile(fileName, Log->SessionText());
    if (!result.Ok)
        ShowError(result.Error);
}

}  // namespace sdv
