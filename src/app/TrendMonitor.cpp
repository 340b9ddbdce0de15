// The trend section of the device panel and the line monitor window of the main window.

#include "app/UnitMain.h"
#include "app/UnitMonitor.h"
#include "app/WindowFit.h"
#include "app/widgets/TrendChart.h"
#include "link/files/ExchangeLogFile.h"

#include <QBuffer>
#include <QImage>

namespace sdv {

void TFormMain::TrendReading(int address, const TPanelState& panel)
{
    // An address without a device record adds no point, and the chart is not redrawn.
    const TDevice* record = Devices[address];
    if (!record)
        return;
    AddTrendReading(Trend, address, Clock().NowMs(), *record, panel);
    TrendChart->Changed();
}

void TFormMain::TrendSelect(int address)
{
    // Selecting the address already shown must not reach Restart, or choosing the same detector
    // again would start its trend anew.
    if (address == Trend.Address())
        return;
    Trend.Restart(address);
    TrendChart->Changed();
}

void TFormMain::SpBtTrendSaveClick()
{
    const QString path = Dialogs().SaveFileName(this, TrendSaveDialog);
    if (path.isEmpty())
        return;
    // The program's text files: Windows-1251, every line ending with CR LF.
    const TFileResult r = SaveExchangeLogFile(path, TrendFileLines(Trend, ClockZero));
    if (!r.Ok)
        ShowError(r.Error);
}

void TFormMain::SpBtTrendPictureClick()
{
    const QString path = Dialogs().SaveFileName(this, TrendPictureDialog);
    if (path.isEmpty())
        return;
    // The picture is encoded in memory first. If that fails, nothing has been written and a file
    // already at the path keeps its contents.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!TrendChart->Picture(QSize(820, 360)).save(&buffer, "PNG")) {
        ShowError(QStringLiteral("Не удалось создать рисунок"));
        return;
    }
    const TFileResult r = SaveFileAtomically(path, png);
    if (!r.Ok)
        ShowError(r.Error);
}

void TFormMain::ActMonitorExecute()
{
    // As long as FormMonitor is set the same window is reused. OpenBeside runs only at creation,
    // so a later click does not place the window again.
    if (!FormMonitor) {
        FormMonitor = new TFormMonitor(*this);
        OpenBeside(FormMonitor, this);
    }
    // The three calls also serve a window that is open already: it is brought to the front and
    // given the focus.
    FormMonitor->show();
    FormMonitor->raise();
    FormMonitor->activateWindow();
}

}  // namespace sdv
