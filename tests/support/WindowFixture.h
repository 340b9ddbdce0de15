#pragma once
// The main window on virtual time, driven as the user drives it: recording dialogs,
// a simulated port "COM1" with detectors on its line, and helpers that scan, click
// tree nodes and read. A full scan of addresses 1..247 takes a fraction of a second.
//
//   class MyTest : public WindowFixture {};
//   TEST_F(MyTest, X) {
//       AddDetector(SimModel::Sdv11, 5);
//       ASSERT_TRUE(Scan());
//       Read(5);                      // mouse-down and double click on "#5 : 0...", reply handled
//       EXPECT_EQ(Status(1), "Tx: 248");
//   }

#include "app/Services.h"
#include "app/UnitMain.h"
#include "link/Clock.h"
#include "sim/SimBus.h"
#include "sim/SimDetector.h"
#include "sim/SimLine.h"
#include "support/TestDialogs.h"

#include <gtest/gtest.h>

#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QTreeWidgetItem;

namespace sdv::test {

// The mouse of the window: the cursor stands where the test puts it.
class TestMouse final : public TMouse {
public:
    QPoint CursorPos() const override { return Pos; }
    QPoint Pos{400, 300};
};

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture();
    ~WindowFixture() override;

    static inline const QString PortName = QStringLiteral("COM1");

    // ----- the line
    SimDetector& AddDetector(SimModel model, int address, std::uint32_t serial = 0);
    SimDetector& AddDetector(const SimDetectorSpec& spec);
    // The line open on the port now (null while the port is closed): what the
    // program wrote is in Line()->Written().
    SimLine* Line() const { return ports.OpenLine(PortName); }

    // The read of registers 0..18 of an address as it goes on the line.
    static QByteArray ReadRequest(int address);
    // How many reads of registers 0..18 a detector has heard.
    static int ReadsHeard(const SimDetector& detector);

    // ----- time
    void RunFor(int ms) { clock.RunFor(ms); }
    bool RunUntil(const std::function<bool()>& done, int limitMs = 10000) { return clock.RunUntil(done, limitMs); }
    // Runs until the master has nothing queued (the last request answered or timed out).
    bool RunUntilIdle(int limitMs = 10000);

    // ----- operations as the user starts them
    // A whole scan: "Найти", then time runs until the scan ends by itself after 247.
    // False when it did not start or did not end.
    bool Scan();
    // Mouse-down on the device node of an address (selects it; the right button may
    // open the event-log menu).
    void Select(int address, Qt::MouseButton button = Qt::LeftButton);
    // Mouse-down and double click on the node, then time runs until the read is answered.
    void Read(int address);

    // ----- the tree, in viewport coordinates of DevTree
    QTreeWidgetItem* Node(int address) const;                // device node of an address, or null
    QTreeWidgetItem* FamilyNode(const QString& caption) const;  // top-level node, or null
    QPoint NodePoint(const QTreeWidgetItem* node) const;     // a point on the node's text
    QPoint EmptyPoint() const;                               // a point below every node
    void MouseDown(const QPoint& p, Qt::MouseButton button = Qt::LeftButton);  // press and release
    void DoubleClick(const QPoint& p);

    // ----- what the window shows
    QStringList LogLines() const { return form->ExchangeLogLines(); }
    QString Status(int panel) const { return form->StatusText(panel); }
    // Texts of the tree: "caption" for family nodes, "  text" for device nodes, in order.
    QStringList TreeTexts() const;

    VirtualClock clock;
    TestDialogs dialogs;
    SimPorts ports{clock};
    SimBus& bus;
    TServices services;
    std::unique_ptr<TFormMain> form;
    TestMouse* mouse = nullptr;  // owned by the window
};

}  // namespace sdv::test
