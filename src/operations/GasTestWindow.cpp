// "Проверка газом…" of the device tree's pop-up menu: the gas test's dialog for the
// right-clicked detector, made of its last read (app/GasTestDialog.h).

#include "app/GasTestDialog.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"

#include <QTreeWidgetItem>

namespace sdv {

void TFormMain::GasTestExecute()
{
    if (!SelectedNode || !SelectedNode->parent())
        return;
    const TDetectorRef target = SelectedDetector();
    const TDevice* d = Devices[target.Address];
    if (!d)
        return;
    // one dialog at a time: a test that runs keeps its own
    for (TGasTestDialog* open : findChildren<TGasTestDialog*>()) {
        if (!open->isVisible())
            continue;  // closed, to be deleted
        if (open->Running() || open->Target() == target) {
            open->raise();
            open->activateWindow();
            return;
        }
        open->close();
    }
    TRegisterSnapshot registers{};
    for (int r = 0; r < RegisterCount; ++r)
        registers[static_cast<std::size_t>(r)] = d->Reg(r);
    auto* dialog = new TGasTestDialog(*this, target, GasTestReadOf(target.Address, registers));
    dialog->show();
}

}  // namespace sdv
