#pragma once
// The window fixture with what the writing tests look at: the requests each simulated
// detector took off the line, and runs to the end of a chain of writes.

#include "support/WindowFixture.h"

#include "app/widgets/DeviceBox.h"
#include "app/widgets/FloatSpinEdit.h"
#include "device/RegisterMap.h"
#include "link/PortList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

namespace sdv::test {

// One request a detector took off the line.
struct WireRequest {
    int Function = 0;
    std::uint16_t Reg = 0;
    std::uint16_t Value = 0;  // the value written, or the count read
    bool operator==(const WireRequest&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const WireRequest& r)
{
    return os << "{f" << r.Function << " r" << r.Reg << " = 0x" << std::hex << r.Value << std::dec << "}";
}

// The Modbus requests a detector took (writes refused with an exception included),
// in order.
inline std::vector<WireRequest> RequestsTaken(const SimDetector& d)
{
    std::vector<WireRequest> out;
    for (const QByteArray& f : d.Requests()) {
        if (f.size() < 6)
            continue;
        const auto byte = [&f](int i) { return static_cast<std::uint8_t>(f[i]); };
        out.push_back({byte(1), static_cast<std::uint16_t>(byte(2) << 8 | byte(3)),
                       static_cast<std::uint16_t>(byte(4) << 8 | byte(5))});
    }
    return out;
}

// The registers written (function 6), in order.
inline std::vector<int> RegistersWritten(const SimDetector& d)
{
    std::vector<int> out;
    for (const WireRequest& r : RequestsTaken(d))
        if (r.Function == 6)
            out.push_back(r.Reg);
    return out;
}

// The value of the first write of a register, or -1.
inline int ValueWritten(const SimDetector& d, int reg)
{
    for (const WireRequest& r : RequestsTaken(d))
        if (r.Function == 6 && r.Reg == reg)
            return r.Value;
    return -1;
}

// Reads (function 3) a detector took.
inline int ReadsTaken(const SimDetector& d)
{
    int n = 0;
    for (const WireRequest& r : RequestsTaken(d))
        n += r.Function == 3 ? 1 : 0;
    return n;
}

class WriteFixture : public WindowFixture {
protected:
    // The detectors on the line found by a scan, the one at the address read into
    // the panel, and what they took so far forgotten.
    void ScanAndRead(int address)
    {
        ASSERT_TRUE(Scan());
        Read(address);
        for (const auto& d : bus.Detectors())
            d->ClearLog();
        dialogs.Clear();
    }

    // The same, as a test says it: the detector found, selected and read. (The mouse
    // alone selects with WindowFixture::Select.)
    void Select(int address) { ScanAndRead(address); }

    using WindowFixture::Read;
    // Reads the selected detector again, by a double click on its node.
    void Read() { Read(TFormMain::NodeAddress(form->SelectedNode)); }

    // Runs until the chain of writes has ended and a re-read would have been sent.
    void RunChain()
    {
        EXPECT_TRUE(RunUntil([this] { return !form->Writing(); }, 120000));
        RunFor(1500);
    }

    // Runs until the detector has taken n requests.
    bool RunUntilTaken(const SimDetector& d, std::size_t n, int limitMs = 10000)
    {
        return RunUntil([&] { return d.Requests().size() >= n; }, limitMs);
    }

    // "Записать" of the options, run to the end; the messages shown meanwhile.
    QStringList WriteOptions()
    {
        dialogs.Clear();
        form->SpBtSetOptions->click();
        RunChain();
        return dialogs.Texts();
    }
};

// Two ports in the port list: the line of the tests and another one, and the user's
// choice of a port.
class TwoPortFixture : public WriteFixture {
protected:
    static inline const QString OtherPort = QStringLiteral("COM2");

    TwoPortFixture() : other(ports.Add(OtherPort))
    {
        form->ComBox->SetPortLister([] { return QList<TPortEntry>{{PortName, PortName}, {OtherPort, OtherPort}}; });
        form->ComBox->Reload();
    }

    // The user picks a port in the list.
    void ChoosePort(const QString& port)
    {
        const int index = form->ComBox->findText(port);
        ASSERT_GE(index, 0);
        form->ComBox->setCurrentIndex(index);
        emit form->ComBox->activated(index);
        clock.RunDue();
    }

    SimBus& other;
};

}  // namespace sdv::test
