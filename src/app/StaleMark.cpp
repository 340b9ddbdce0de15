// The device panel's caption while a read is under way, and the mark that the
// panel's values are old: after a lost port or a read that went unanswered the
// panel keeps the values of the last good read and says so, with its time, until
// the next good read.

#include "app/UnitMain.h"
#include "app/widgets/ToolPanel.h"

#include <QLabel>
#include <QTreeWidgetItem>

namespace sdv {

void TFormMain::MarkPanelRead()
{
    LastGoodReadMs = Clock().NowMs();
    LStale->hide();
}

void TFormMain::MarkPanelStale()
{
    if (LastGoodReadMs < 0 || LStale->isVisibleTo(this))
        return;  // nothing read yet, or marked already (the time is that of the last good read)
    const QString time = ClockZero.addMSecs(LastGoodReadMs).toString(QStringLiteral("HH:mm:ss"));
    LStale->setText(QStringLiteral("Нет связи. Показания на %1").arg(time));
    LStale->show();
}

void TFormMain::ShowNodeCaption(const QTreeWidgetItem* node)
{
    if (!node)
        return;
    const QString text = node->text(0);
    const QString shown = DevPanel->Caption();
    if (shown == text || shown.startsWith(text + QStringLiteral(" (v")) || shown.startsWith(text + QStringLiteral("  -  ")))
        return;
    DevPanel->SetCaption(text);
}

}  // namespace sdv
