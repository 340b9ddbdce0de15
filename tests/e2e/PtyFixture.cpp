/*
 * Drives the program's main window as a user would, by keys, clicks and actions, while a
 * pseudo-terminal line on the same clock plays the serial port. The constructor creates the line
 * before the window, and a test then chooses the port, scans and reads. Nothing advances unless
 * the clock is run, so each operation triggers an action and then runs time until a condition
 * holds or its limit passes.
 */
#include "PtyFixture.h"

#include "support/TreeClicks.h"

#include "app/widgets/DeviceBox.h"
#include "link/NetChannel.h"
#include "operations/UnitDlg.h"
#include "service/UnitLog.h"

#include <QAction>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <csignal>

namespace sdv::test {

// ---------------------------------------------------------------- PtyFixture

PtyFixture::PtyFixture() : services{clock, dialogs, PortChannelFactory(clock)}
{
    NewLine();
    form = std::make_unique<TFormMain>(services);
    dlg = new TFormDlg(form.get());
    formLog = new TFormLog(form.get(), &dialogs);
    auto m = std::make_unique<PtyTestMouse>();
    mouse = m.get();
    form->CursorMouse = std::move(m);
    // Shown (offscreen) so that the tree lays out its nodes for the mouse.
    form->show();
    clock.RunFor(0);
}

PtyFixture::~PtyFixture()
{
    // The window goes before the line, so the port's far end outlives whatever the window still
    // has open.
    form.reset();
    pty.reset();
}

PtyLine& PtyFixture::NewLine()
{
    // The old line is destroyed here, so references obtained from it earlier, its bus included,
    // dangle.
    pty = std::make_unique<PtyLine>(clock);
    return *pty;
}

void PtyFixture::ChoosePort(const QString& path)
{
    TDeviceBox* box = form->ComBox;
    box->setFocus();
    box->lineEdit()->selectAll();
    QTest::keyClicks(box, path);
    QTest::keyClick(box, Qt::Key_Return);
}

void PtyFixture::SetParity(TParity parity)
{
    dialogs.portSettings = [parity](TLineSettings& s) {
        s.Parity = parity;
        return true;
    };
    form->bCfg->click();
    // Cleared so that a later opening of the dialog does not apply this parity again.
    dialogs.portSettings = nullptr;
}

bool PtyFixture::ScanFor(const std::vector<int>& addresses, int limitMs)
{
    const int last = *std::max_element(addresses.begin(), addresses.end());
    form->ActFind->trigger();
    if (!form->Searching())
        return false;
    auto allFound = [&] {
        return std::all_of(addresses.begin(), addresses.end(), [&](int a) { return Node(a) != nullptr; });
    };
    // For {1, 2} the wait ends at scan address 3 even if 2 stayed silent; a timeout is not checked
    // here, since the nodes decide the result.
    RunUntil([&] { return allFound() || form->ScanAddress() > last || !form->Searching(); }, limitMs);
    if (form->Searching())
        form->ActStop->trigger();
    RunUntilIdle();
    return allFound();
}

QTreeWidgetItem* PtyFixture::Node(int address) const { return DeviceNode(form->DevTree, address); }

void PtyFixture::Select(int address, Qt::MouseButton button)
{
    QTreeWidgetItem* node = Node(address);
    ASSERT_NE(node, nullptr) << "no node for address " << address;
    ClickNode(form->DevTree, node, button);
}

bool PtyFixture::Read(int address)
{
    Select(address);
    // A failed assertion in Select only leaves Select, so the node is checked again.
    QTreeWidgetItem* node = Node(address);
    if (!node)
        return false;
    // Taken before the double click, so that only a later reply counts.
    const std::int32_t before = form->RxCount;
    DoubleClickNode(form->DevTree, node);
    return RunUntil([&] { return form->RxCount > before && form->Modbus.RequestCount() == 0; });
}

bool PtyFixture::RunUntilIdle(int limitMs)
{
    return RunUntil([this] { return form->Modbus.RequestCount() == 0; }, limitMs);
}

}  // namespace sdv::test
