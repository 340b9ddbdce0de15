#pragma once
// End to end on real time: the whole program (main window, port component, serial
// channel on QSerialPort, Modbus master) against simulated detectors served on a
// real pseudo-terminal, through the real termios path. The port is chosen as a user
// chooses it: the path typed into the port list and Enter; settings through the
// port settings dialog ("..."). A pseudo-terminal carries no parity, so the tests
// set the port to no parity first.
//
// The line is served in process (PtyLine on the same clock) or by the sdv-sim
// program (SimProcess). Scans stop as soon as the detectors looked for are found:
// a full scan of 247 addresses takes minutes on real time.

#include "app/Services.h"
#include "app/UnitMain.h"
#include "link/Clock.h"
#include "sim/PtyLine.h"
#include "support/SimProcess.h"
#include "support/TestDialogs.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTreeWidgetItem;

namespace sdv {
class TFormDlg;
class TFormLog;
}  // namespace sdv

namespace sdv::test {

// The mouse of the window: the cursor stands where the test puts it.
class PtyTestMouse final : public TMouse {
public:
    QPoint CursorPos() const override { return Pos; }
    QPoint Pos{400, 300};
};

class PtyFixture : public ::testing::Test {
protected:
    PtyFixture();
    ~PtyFixture() override;

    // ----- the line served in process
    // A new pseudo-terminal line (replacing the one there was).
    PtyLine& NewLine();
    PtyLine& Line() { return *pty; }

    // ----- the port, as the user sets it
    // The path typed into the port list, then Enter.
    void ChoosePort(const QString& path);
    // The port settings dialog confirmed with the parity changed.
    void SetParity(TParity parity);

    // ----- operations as the user starts them
    // "Найти", then time runs until every address has its node (or the scan passed
    // them all), then "Стоп" and the last probe answered. True when all were found.
    bool ScanFor(const std::vector<int>& addresses, int limitMs = 20000);
    // Mouse-down on the node of an address (selects it).
    void Select(int address, Qt::MouseButton button = Qt::LeftButton);
    // Mouse-down and double click; time runs until the read is answered.
    bool Read(int address);
    // Runs until the master has nothing queued.
    bool RunUntilIdle(int limitMs = 5000);
    bool RunUntil(const std::function<bool()>& done, int limitMs = 5000) { return clock.RunUntil(done, limitMs); }
    void RunFor(int ms) { clock.RunFor(ms); }

    QTreeWidgetItem* Node(int address) const;
    QStringList LogLines() const { return form->ExchangeLogLines(); }
    bool LogHas(const QString& line) const { return LogLines().contains(line); }
    QString Status(int panel) const { return form->StatusText(panel); }

    QtClock clock;
    TestDialogs dialogs;
    TServices services;
    std::unique_ptr<PtyLine> pty;
    std::unique_ptr<TFormMain> form;
    TFormDlg* dlg = nullptr;      // owned by the window
    TFormLog* formLog = nullptr;  // owned by the window
    PtyTestMouse* mouse = nullptr;
};

}  // namespace sdv::test
