// "Поиск настроек линии": the window's side of the search for a line's settings. The
// search itself is an operation of its own (operations/core/ops/DiscoverOp.h); here it
// is begun, asked its questions, stopped with "Стоп" and tidied up after.

#include "app/UnitMain.h"
#include "app/widgets/ToolPanel.h"
#include "operations/ButtonBinding.h"
#include "link/PortText.h"
#include "operations/core/ops/DiscoverOp.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QToolButton>

namespace sdv {

void TFormMain::CreateDiscoverButton(TToolSection* section, int y)
{
    ActDiscover = new QAction(ImageList16.Icon(Img16::Find), DiscoverText::Caption, ActManager);
    ActDiscover->setObjectName(QStringLiteral("ActDiscover"));
    ActDiscover->setProperty("category", QStringLiteral("Device"));
    ActDiscover->setProperty("hint", QStringLiteral("Найти прибор с неизвестными адресом и настройками связи"));
    ActDiscover->setToolTip(ActDiscover->property("hint").toString());
    ActDiscover->setProperty("imageIndex", Img16::Find);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("MenuDiscover"));
    ActDiscoverAll = menu->addAction(QStringLiteral("Все настройки до конца"));
    ActDiscoverAll->setObjectName(QStringLiteral("ActDiscoverAll"));
    ActDiscoverAll->setCheckable(true);
    menu->addSeparator();
    DiscoverAllowance = new QActionGroup(menu);
    for (const int ms : {TDiscoverOptions::DefaultAllowanceMs, 100, 200, 500}) {
        QAction* a = menu->addAction(QStringLiteral("Запас на ответ прибора: %1 мс").arg(ms));
        a->setCheckable(true);
        a->setData(ms);
        a->setChecked(ms == TDiscoverOptions::DefaultAllowanceMs);
        DiscoverAllowance->addAction(a);
    }
    menu->addSeparator();
    DiscoverListen = new QActionGroup(menu);
    for (const int ms : {TDiscoverOptions::DefaultListenMs, 12000, 30000, TDiscoverOptions::MaxListenMs}) {
        QAction* a = menu->addAction(QStringLiteral("Прослушивание линии: %1 с").arg(ms / 1000));
        a->setCheckable(true);
        a->setData(ms);
        a->setChecked(ms == TDiscoverOptions::DefaultListenMs);
        DiscoverListen->addAction(a);
    }
    BtDiscover = new QToolButton;
    BtDiscover->setObjectName(QStringLiteral("BtDiscover"));
    BtDiscover->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    BtDiscover->setPopupMode(QToolButton::MenuButtonPopup);
    BtDiscover->setDefaultAction(ActDiscover);
    BtDiscover->setMenu(menu);
    section->Place(BtDiscover, 8, y, 201, 23);
}

void TFormMain::ActDiscoverExecute()
{
    if (!Line.Idle()) {
        RefuseBusy();
        return;
    }
    if (!ComPort.Active()) {
        // at the first of the search's settings the port takes
        QString error;
        if (!OpenForSearch(ComPort, &error)) {
            ShowMessage(error, TMsgKind::Error);
            return;
        }
        ShowPortText();
    }
    TDiscoverOptions options;
    options.All = ActDiscoverAll->isChecked();
    if (const QAction* checked = DiscoverAllowance->checkedAction())
        options.AllowanceMs = checked->data().toInt();
    if (const QAction* checked = DiscoverListen->checkedAction())
        options.ListenMs = checked->data().toInt();
    auto op = std::make_unique<TDiscoverOp>(options);
    op->GoOn = [this](const TDiscoverHit& hit) {
        return Confirm(QStringLiteral("Найден прибор ") + TDiscoverOp::HitText(hit) + QStringLiteral(" при ")
                       + PortSettingsText(hit.Line) + QStringLiteral(".\n") + DiscoverText::GoOn);
    };
    // talking over another master is never the default answer
    op->InsistOnProbing = [this](const QString& heard) {
        return Confirm(heard + QStringLiteral(".\n") + DiscoverText::Insist, TMsgButtons::YesNoDefaultNo);
    };
    // the tree is filled anew, as by a scan, when the search has detectors to put in
    op->BeforeFound = [this] {
        ClearDeviceTree();
        Devices.Clear();
    };
    // an output this program holds is let go first, as before a scan
    ReleaseHeldOutputs();
    if (!Line.Idle())
        return;
    DevPanel->setEnabled(false);
    if (!BeginLine(std::move(op)))
        return;
    BindButton(BtFind, ActStop);
    ActDiscover->setEnabled(false);
    for (QAction* a : {ActZero, ActZero2, ActCalb, ActInit, ActReadLog, ActDelLog})
        a->setEnabled(false);
}

// Gives BtFind its search action back. The actions enabled are not the mirror of those disabled at
// the start: ActZero, ActZero2, ActCalb and ActInit are left as they are, just as in ScanStopped.
void TFormMain::DiscoverStopped()
{
    BindButton(BtFind, ActFind);
    ActDiscover->setEnabled(true);
    for (QAction* a : {ActRenew, ActSaveToFile, ActReadLog, ActDelLog})
        a->setEnabled(true);
    ShowPortText();
}

}  // namespace sdv
