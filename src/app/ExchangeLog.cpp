// Saving the exchange log: the lines of Log, each ending with CR LF, in Windows-1251
// without a byte-order mark. The file is replaced only once the whole text is on
// disk, so a failed save leaves the old file as it was.

#include "app/UnitMain.h"
#include "service/core/ExchangeLogFile.h"

#include <QPlainTextEdit>

namespace sdv {

QStringList TFormMain::ExchangeLogLines() const
{
    QStringList lines = Log->toPlainText().split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // The line break that ends the last entry opens no line of its own; an empty
    // log has no lines.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TFormMain::ActSaveToFileExecute()
{
    SaveDialog.Filter = QStringLiteral("SDV log files (*.sdv)|*.SDV|Any file (*.*)|*.*");
    const QString fileName = Dialogs().SaveFileName(this, SaveDialog);
    if (fileName.isEmpty())
        return;
    const TFileResult result = SaveExchangeLogFile(fileName, ExchangeLogLines());
    if (!result.Ok)
        ShowError(result.Error);
}

}  // namespace sdv
