#pragma once
// The main window on virtual time with a detector СДВ-11 No. 9400101 found at address
// 5 and selected, replies handed to ModbusModbusReply as the master reports them, and
// a simulated port "COM1" for the tests that go through the line.

#include "app/Services.h"
#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "link/Clock.h"
#include "sim/SimLine.h"
#include "support/HoldLine.h"
#include "support/TestDialogs.h"

#include <QLocale>
#include <QStringList>
#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace sdv::test {

class DispatchTest : public ::testing::Test {
protected:
    static constexpr int Address = 5;
    static constexpr std::int32_t Serial = 9400101;

    DispatchTest()
    {
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        form = std::make_unique<TFormMain>(services);
        // found on the line of the port, as a scan finds it
        form->ComPort.SetPort(QStringLiteral("COM1"));
        form->AddFoundDevice(Address, Serial);
        device = form->Devices.At(Address);
        node = form->FamilyNodes[0] ? form->FamilyNodes[0]->child(0) : nullptr;
        form->SelectedNode = node;
        // A healthy methane detector (%НКПР) of current firmware at 19200 8E1.
        regs = {LineWord::Make(Address, 4, 2, 0), 0x008F, 0x6F25, 1, 0, 0, 125, 2534, 440, 200, 400, 500, 50, 20, 0,
                0, 0x0A15, 0, 400};
    }
    ~DispatchTest() override
    {
        form.reset();
        QLocale::setDefault(saved);
    }

    // A reply of function func from the address with registers first.. of values, as
    // the master hands it over (logged and counted; no request of a running operation
    // is answered by it).
    void Inject(int address, int func, std::uint16_t first, const std::vector<std::uint16_t>& values)
    {
        TModbusPacket packet;
        packet.data[0] = static_cast<std::uint8_t>(address);
        packet.data[1] = static_cast<std::uint8_t>(func);
        packet.dataLength = 2;
        TModbusRegisterList list;
        for (std::size_t i = 0; i < values.size(); ++i)
            list.Add(static_cast<std::uint16_t>(first + i), values[i]);
        form->ModbusModbusReply(&form->Modbus, packet, list, TModbusCoilList());
    }
    // The same, and passed on to the decoding as the read (function 03) or the single
    // write (06: the address write for register 0, the current output otherwise) that
    // asked for it does, with the line held by such an operation meanwhile.
    void Reply(int address, int func, std::uint16_t first, const std::vector<std::uint16_t>& values)
    {
        Inject(address, func, first, values);
        TRegisterSnapshot snapshot{};
        for (std::size_t i = 0; i < values.size(); ++i)
            if (first + i < snapshot.size())
                snapshot[first + i] = values[i];
        const TLineOp kind = func == 3 ? TLineOp::Read : first == Reg::LineSettings ? TLineOp::Address : TLineOp::Output;
        const bool held = form->Line.Idle() && HoldLine(form->Line, kind, address);
        if (first < snapshot.size() && !values.empty())
            form->Host().RegistersCame(func, address, snapshot, first, static_cast<int>(first + values.size() - 1));
        if (held)
            form->Line.End(TLineEnd::Done);
    }
    void Read(int first = 0, int last = Reg::Last)
    {
        Reply(Address, 3, static_cast<std::uint16_t>(first),
              std::vector<std::uint16_t>(regs.begin() + first, regs.begin() + last + 1));
    }
    void Echo(std::uint16_t reg, std::uint16_t value) { Reply(Address, 6, reg, {value}); }
    void Exception(int func, std::uint8_t code)
    {
        TModbusPacket packet;
        packet.data[0] = Address;
        packet.data[1] = static_cast<std::uint8_t>(func | 0x80);
        packet.data[2] = code;
        packet.dataLength = 3;
        form->ModbusModbusReply(&form->Modbus, packet, TModbusRegisterList(), TModbusCoilList());
    }

    QStringList LogLines() const { return form->ExchangeLogLines(); }
    // The exchange log as one text, for readable comparisons.
    std::string LogText() const { return form->ExchangeLogLines().join(QLatin1Char('\n')).toStdString(); }
    static std::string Text(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }
    QString Status(int panel) const { return form->StatusText(panel); }

    const QLocale saved;
    VirtualClock clock;
    TestDialogs dialogs;
    SimPorts ports{clock};
    SimBus& bus = ports.Add(QStringLiteral("COM1"));
    TServices services{clock, dialogs, ports.Factory()};
    std::unique_ptr<TFormMain> form;
    TDevice* device = nullptr;
    QTreeWidgetItem* node = nullptr;
    std::array<std::uint16_t, RegisterCount> regs{};
};

}  // namespace sdv::test
