#pragma once
// Decoding without windows: a device table with one detector at address 5, the panel
// as the layout starts it, and a host that records what the decoding asks of the
// tree and the user.

#include "device/Decode.h"
#include "device/RegisterMap.h"

#include <QLocale>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

namespace sdv::test {

class RecordingHost final : public IDecodeHost {
public:
    explicit RecordingHost(TDeviceTable& devices) : devices_(devices) {}

    QString SelectedNodeText() const override { return selectedText; }
    bool TargetIsSelected() const override { return targetIsSelected; }
    void SetTargetNodeText(int address, std::int32_t serial) override
    {
        const QString text = DeviceNodeText(address, serial);
        targetText = text;
        if (targetIsSelected)
            selectedText = text;
    }
    void SetTargetNodeAddress(int address) override { targetAddress = address; }
    void SetSelectedNodeImage(int image) override { images.push_back(image); }
    void RemoveDevice(int address) override
    {
        removed.push_back(address);
        devices_.Remove(address);
    }
    void ShowMessage(const QString& text) override { messages.append(text); }

    QString selectedText = QStringLiteral("#5 : 012345");
    bool targetIsSelected = true;
    QString targetText;
    int targetAddress = -1;
    std::vector<int> images;
    std::vector<int> removed;
    QStringList messages;

private:
    TDeviceTable& devices_;
};

class DecodeTest : public ::testing::Test {
protected:
    static constexpr int Address = 5;

    DecodeTest()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        device = devices.Create(Address, 0, 12345);
        // A healthy methane detector (%НКПР) of current firmware at 19200 8E1.
        regs[Reg::LineSettings] = LineWord::Make(Address, 4, 2, 0);
        regs[Reg::SerialLow] = 12345;
        regs[Reg::GasIndex] = 1;
        regs[Reg::Concentration] = 125;
        regs[Reg::Temperature] = 2534;
        regs[Reg::RangeHigh] = 440;
        regs[Reg::Threshold1] = 200;
        regs[Reg::Threshold2] = 400;
        regs[Reg::MagnetConc] = 500;
        regs[Reg::Hysteresis] = 50;
        regs[Reg::ZeroZone] = 20;
        regs[Reg::FirmwareVersion] = 0x0700;
        regs[Reg::LoopCurrent] = 400;
    }
    ~DecodeTest() override { QLocale::setDefault(saved); }

    // A read of registers first..last of `regs`.
    int Read(int first = 0, int last = Reg::Last)
    {
        return DecodeRegisterBlock(devices, panel, host, 3, Address, regs, first, last, readPending);
    }
    // The echo of a write of one register.
    int Echo(int reg, std::uint16_t value)
    {
        TRegisterSnapshot s{};
        s[static_cast<std::size_t>(reg)] = value;
        return DecodeRegisterBlock(devices, panel, host, 6, Address, s, reg, reg, readPending);
    }

    const QLocale saved;
    TDeviceTable devices;
    TDevice* device = nullptr;
    TPanelState panel = DesignPanelState();
    RecordingHost host{devices};
    TRegisterSnapshot regs{};
    bool readPending = false;
};

}  // namespace sdv::test
