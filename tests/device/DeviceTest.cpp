#include "device/Device.h"

#include <gtest/gtest.h>

using namespace sdv;

TEST(TDevice, ANewRecordIsAllZero)
{
    const TDevice d;
    EXPECT_EQ(d.Family, 0u);
    EXPECT_EQ(d.Serial, 0);
    EXPECT_TRUE(d.StateText.isEmpty());
    for (std::uint16_t r : d.Regs)
        EXPECT_EQ(r, 0);
    EXPECT_TRUE(d.DeviceCatalog.empty());
    EXPECT_EQ(d.UnitFactor, 0.0f);
    EXPECT_EQ(d.Reg(18), 0);
    EXPECT_EQ(d.Reg(19), 0);   // outside the block
    EXPECT_EQ(d.Reg(-1), 0);
}

TEST(TDeviceTable, HoldsOneRecordPerAddressIncluding247)
{
    TDeviceTable devices;
    EXPECT_EQ(devices.Count(), 0);
    TDevice* d = devices.Create(247, 2, 123456);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(devices[247], d);
    EXPECT_EQ(d->Family, 2u);
    EXPECT_EQ(d->Serial, 123456);
    EXPECT_EQ(devices.Count(), 1);

    // No slot beyond 247 or below 0: nothing is created or found there.
    EXPECT_EQ(devices.Create(248, 0, 1), nullptr);
    EXPECT_EQ(devices.Create(-1, 0, 1), nullptr);
    EXPECT_EQ(devices.At(248), nullptr);
    EXPECT_EQ(devices.At(-1), nullptr);
    EXPECT_EQ(devices.Put(5, nullptr), nullptr);
    EXPECT_FALSE(devices.Has(5));
    EXPECT_EQ(devices.Count(), 1);
}

TEST(TDeviceTable, ANewScanHitReplacesTheRecordAtItsAddress)
{
    TDeviceTable devices;
    TDevice* first = devices.Create(7, 0, 11);
    first->Regs[Reg::FirmwareVersion] = 0x0633;
    TDevice* second = devices.Create(7, 1, 22);
    EXPECT_EQ(devices[7], second);
    EXPECT_EQ(second->Serial, 22);
    EXPECT_EQ(second->Regs[Reg::FirmwareVersion], 0);  // a fresh record, nothing carried over
    EXPECT_EQ(devices.Count(), 1);
}

TEST(TDeviceTable, MovingCopiesTheWholeRecordAndEmptiesTheOldSlot)
{
    TDeviceTable devices;
    TDevice* d = devices.Create(5, 1, -5);
    d->StateText = QStringLiteral("state");
    for (int r = 0; r < RegisterCount; ++r)
        d->Regs[static_cast<std::size_t>(r)] = static_cast<std::uint16_t>(0x100 + r);
    d->DeviceCatalog = OlderFirmwareCatalog();
    d->UnitFactor = 1.4166f;
    d->SpareA[3] = 33;
    d->SpareB[18] = 1818;
    const TDevice before = *d;

    ASSERT_TRUE(devices.Move(5, 12));
    EXPECT_EQ(devices[5], nullptr);
    const TDevice* moved = devices[12];
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->Family, before.Family);
    EXPECT_EQ(moved->Serial, before.Serial);
    EXPECT_EQ(moved->StateText, before.StateText);
    EXPECT_EQ(moved->Regs, before.Regs);
    EXPECT_TRUE(IsLegacyCatalog(moved->DeviceCatalog));
    EXPECT_EQ(moved->UnitFactor, before.UnitFactor);
    EXPECT_EQ(moved->SpareA, before.SpareA);
    EXPECT_EQ(moved->SpareB, before.SpareB);
    EXPECT_EQ(devices.Count(), 1);
}

TEST(TDeviceTable, MovingRefusesWhatItCannotDoAndKeepsARecordMovedOntoItself)
{
    TDeviceTable devices;
    devices.Create(5, 0, 55);
    devices.Create(9, 0, 99);

    EXPECT_FALSE(devices.Move(6, 7));    // nothing at the old address
    EXPECT_FALSE(devices.Move(5, 248));  // no such slot
    EXPECT_FALSE(devices.Move(-1, 5));
    EXPECT_EQ(devices[5]->Serial, 55);

    // The same address again: the record stays where it is.
    TDevice* same = devices[5];
    EXPECT_TRUE(devices.Move(5, 5));
    EXPECT_EQ(devices[5], same);

    // Onto an occupied slot: the record there is replaced, not leaked or kept twice.
    EXPECT_TRUE(devices.Move(5, 9));
    EXPECT_EQ(devices[9]->Serial, 55);
    EXPECT_EQ(devices[5], nullptr);
    EXPECT_EQ(devices.Count(), 1);
}

TEST(TDeviceTable, RemoveAndClearEmptyTheSlots)
{
    TDeviceTable devices;
    for (int a = 1; a <= 247; ++a)
        devices.Create(a, 0, a);
    EXPECT_EQ(devices.Count(), 247);
    EXPECT_EQ(devices[0], nullptr);  // the scan never fills slot 0

    EXPECT_TRUE(devices.Remove(100));
    EXPECT_FALSE(devices.Remove(100));
    EXPECT_FALSE(devices.Remove(248));
    EXPECT_EQ(devices[100], nullptr);
    EXPECT_EQ(devices.Count(), 246);

    devices.Clear();
    EXPECT_EQ(devices.Count(), 0);
    EXPECT_EQ(devices[247], nullptr);
}

namespace {

struct FirmwareCase {
    std::uint32_t family;
    std::uint16_t version;
    std::uint16_t limitA;
    std::uint16_t limitB;
    bool older;
};

}  // namespace

TEST(IsFirmwareOlder, FollowsTheRuleOfEachFamily)
{
    const FirmwareCase cases[] = {
        // Version 0: nothing read yet, older for every family and limit.
        {0, 0x0000, 0x0630, 0x0690, true}, {1, 0x0000, 0x0001, 0x0001, true}, {2, 0x0000, 0, 0, true},
        {3, 0x0000, 0, 0, true}, {7, 0x0000, 0, 0, true},
        // Family 0: nibble 3 against limitA, nibbles 5..15 against limitB.
        {0, 0x0613, 0x0630, 0x0690, true},
        {0, 0x0633, 0x0630, 0x0690, false},   // above limitA
        {0, 0x0623, 0x0623, 0x0690, false},   // equal is not older
        {0, 0x0685, 0x0630, 0x0690, true},
        {0, 0x068F, 0x0630, 0x0690, true},
        {0, 0x0695, 0x0630, 0x0690, false},
        {0, 0x0690, 0x0630, 0x0690, false},   // nibble 0: not covered
        {0, 0x0620, 0x0630, 0x0690, false},
        {0, 0x0101, 0x0630, 0x0690, false},   // nibble 1
        {0, 0x0102, 0x0630, 0x0690, false},   // nibble 2
        {0, 0x0104, 0x0630, 0x0690, false},   // nibble 4
        {0, 0x0164, 0x0630, 0x0690, false},   // the exempt version
        {0, 0x0165, 0x0630, 0x0690, true},
        {0, 0x0565, 0x0630, 0x0690, true},    // family 1's exempt version is not family 0's
        {0, 0x0613, 0x0610, 0x0610, false},   // limits equal (span)
        // Family 1: the same rule, exempt 0x0565.
        {1, 0x0565, 0x0630, 0x0690, false},
        {1, 0x0566, 0x0630, 0x0690, true},
        {1, 0x0513, 0x0520, 0x0630, true},
        {1, 0x0523, 0x0520, 0x0630, false},
        {1, 0x0525, 0x0520, 0x0630, true},
        {1, 0x0163, 0x0630, 0x0690, true},
        {1, 0x0164, 0x0630, 0x0690, false},   // nibble 4
        {1, 0x0612, 0x0630, 0x0690, false},   // nibble 2
        // Family 2: nibble 2 against limitA, 3..15 against limitB, exempt 0x0103.
        {2, 0x0103, 0x0630, 0x0690, false},
        {2, 0x0113, 0x0630, 0x0690, true},
        {2, 0x0472, 0x0480, 0x0590, true},
        {2, 0x0482, 0x0480, 0x0590, false},
        {2, 0x0483, 0x0480, 0x0590, true},
        {2, 0x0593, 0x0480, 0x0590, false},
        {2, 0x0100, 0x0630, 0x0690, false},   // nibble 0
        {2, 0x0101, 0x0630, 0x0690, false},   // nibble 1
        {2, 0x0164, 0x0630, 0x0690, true},    // family 0's exemption does not apply
        {2, 0x0565, 0x0630, 0x0690, true},
        // Family 3: always older.
        {3, 0xFFFF, 0x0001, 0x0001, true}, {3, 0x0103, 0x0630, 0x0690, true},
        // No family beyond 3.
        {4, 0x0113, 0x0630, 0x0690, false}, {0xFFFFFFFF, 0x0113, 0x0630, 0x0690, false},
        // Comparisons are unsigned 16-bit.
        {0, 0xFFF3, 0xFFFF, 0xFFFF, true}, {0, 0x8005, 0x7FFF, 0x7FFF, false},
    };
    for (const FirmwareCase& c : cases) {
        TDevice d;
        d.Family = c.family;
        d.Regs[Reg::FirmwareVersion] = c.version;
        EXPECT_EQ(IsFirmwareOlder(d, c.limitA, c.limitB), c.older)
            << "family " << c.family << " version " << std::hex << c.version << " limits " << c.limitA << "/" << c.limitB;
    }
}

TEST(IsFirmwareOlder, ReadsTheRecordAtTheAddress)
{
    TDeviceTable devices;
    devices.Create(247, 0, 1)->Regs[Reg::FirmwareVersion] = 0x0613;
    devices.Create(1, 0, 2)->Regs[Reg::FirmwareVersion] = 0x0633;
    EXPECT_TRUE(IsFirmwareOlder(devices, 247, 0x0630, 0x0690));
    EXPECT_FALSE(IsFirmwareOlder(devices, 1, 0x0630, 0x0690));
    // An empty slot counts as a detector whose version is not known.
    EXPECT_TRUE(IsFirmwareOlder(devices, 2, 0x0630, 0x0690));
    EXPECT_TRUE(IsFirmwareOlder(devices, 300, 0x0630, 0x0690));
}

TEST(RegisterMap, LineSettingsWord)
{
    // Address 247, 115200 baud, even parity, two stop bits.
    EXPECT_EQ(LineWord::Make(247, 7, 2, 1), 0xF7A8);
    EXPECT_EQ(LineWord::Address(0xF7A8), 247);
    EXPECT_EQ(LineWord::BaudIndex(0xF7A8), 7);
    EXPECT_EQ(LineWord::ParityIndex(0xF7A8), 2);
    EXPECT_EQ(LineWord::StopBitsIndex(0xF7A8), 1);
    EXPECT_EQ(BaudRates[static_cast<std::size_t>(LineWord::BaudIndex(0x0565))], 19200u);
    // The start-up settings of the program: 19200 baud, even parity, one stop bit.
    EXPECT_EQ(LineWord::Make(5, 4, 2, 0), 0x0565);
    // Codes without a list entry.
    EXPECT_EQ(LineWord::BaudIndex(0x0500), -1);
    EXPECT_EQ(LineWord::BaudIndex(0x0509), -1);
    EXPECT_EQ(LineWord::ParityIndex(0x0531), -1);
    EXPECT_EQ(LineWord::StopBitsIndex(0x0521), -1);
    EXPECT_EQ(LineWord::StopBitsIndex(0x05E1), -1);
    EXPECT_TRUE(LineWord::LineChanged(0x0565, 0x0566));
    EXPECT_FALSE(LineWord::LineChanged(0x0565, 0x0C65));  // only the address differs
}

TEST(RegisterMap, SerialAndVersionWords)
{
    EXPECT_EQ(SerialFromRegisters(0x0001, 0xE240), 123456);
    EXPECT_EQ(SerialFromRegisters(0xFFFF, 0xFFFF), -1);  // a signed 32-bit number
    EXPECT_EQ(SerialFromRegisters(0x8000, 0x0000), INT32_MIN);
    EXPECT_EQ(VersionMajor(0x063A), 0x06);
    EXPECT_EQ(VersionMinor(0x063A), 0x3A);
}
