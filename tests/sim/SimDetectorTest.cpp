// The simulated detector on its own: how it is made, how it answers functions
// 03 and 06, how it takes each write, and its service mode.

#include "sim/SimDetector.h"
#include "support/Frames.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sdv {
namespace {

using test::ExceptionReply;
using test::L19200E1;
using test::L9600N1;
using test::ReadRequest;
using test::ReplyRegister;
using test::WriteRequest;

// ---------------------------------------------------------------- making detectors

TEST(SimDetectorMake, ModelsGiveSerialFamilyAndFirmware)
{
    // The serial ranges below join without gap or overlap from 0 to 9699999, so a serial number
    // alone gives the model. The family does not: 1 and 2 each belong to two models.
    struct Case {
        SimModel Model;
        int Family;
        std::uint32_t SerialFirst, SerialLast;
    };
    const Case cases[] = {
        {SimModel::Sdv11, 0, 9400000, 9499999}, {SimModel::Sdv12, 1, 9500000, 9599999},
        {SimModel::Sdv13, 2, 9600000, 9699999}, {SimModel::Sdv10, 3, 0, 8499999},
        {SimModel::Krt1D, 1, 8500000, 8599999}, {SimModel::Krt1, 2, 8600000, 9399999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SimModelOf(c.Model).Name);
        const SimDetector now({.Model = c.Model, .Address = 9});
        EXPECT_EQ(now.Family(), c.Family);
        EXPECT_GE(now.Serial(), c.SerialFirst);
        EXPECT_LE(now.Serial(), c.SerialLast);
        SimModel back{};
        // Goes back from the serial number to the model, so the number a detector is given and the
        // lookup by range cannot drift apart.
        ASSERT_TRUE(SimModelOfSerial(static_cast<std::int32_t>(now.Serial()), &back));
        EXPECT_EQ(back, c.Model);
        // The serial number is split over two registers, high word first: 9400000 is 143 * 65536 +
        // 28352. The unsigned factor keeps the product from overflowing a signed int when the high
        // word is large.
        EXPECT_EQ(now.Register(Reg::SerialHigh) * 65536u + now.Register(Reg::SerialLow), now.Serial());
        EXPECT_EQ(now.Firmware(), SimModelOf(c.Model).FirmwareNew);

        const SimDetector old({.Model = c.Model, .OldFirmware = true});
        EXPECT_EQ(old.Firmware(), SimModelOf(c.Model).FirmwareOld);
        EXPECT_TRUE(old.LegacyGasTable());
        EXPECT_EQ(old.GasRowCount(), 64);
        // The СДВ-10 line works with the older gas table whatever its version.
        EXPECT_EQ(now.LegacyGasTable(), c.Family == 3);
    }
}

TEST(SimDetectorMake, SerialBoundariesAndNegativeSerials)
{
    // Both ends of neighbouring ranges are tried, where an off-by-one would show. The lookup takes
    // a signed number, so a serial with the top bit set arrives negative; it counts as the СДВ-10
    // line instead of failing.
    SimModel m{};
    ASSERT_TRUE(SimModelOfSerial(8499999, &m));
    EXPECT_EQ(m, SimModel::Sdv10);
    ASSERT_TRUE(SimModelOfSerial(8500000, &m));
    EXPECT_EQ(m, SimModel::Krt1D);
    ASSERT_TRUE(SimModelOfSerial(9399999, &m));
    EXPECT_EQ(m, SimModel::Krt1);
    ASSERT_TRUE(SimModelOfSerial(9699999, &m));
    EXPECT_EQ(m, SimModel::Sdv13);
    EXPECT_FALSE(SimModelOfSerial(9700000, &m));
    ASSERT_TRUE(SimModelOfSerial(static_cast<std::int32_t>(0x80000000u), &m));
    EXPECT_EQ(m, SimModel::Sdv10);
}

TEST(SimDetectorMake, MethaneDefaults)
{
    // Two scales are in use here: the range register holds 440 for 100 %НКПР, while thresholds and
    // concentration count in 0.1 %НКПР, so 200 is 20 %НКПР and full scale is 1000.
    const SimDetector d({.Address = 5});
    EXPECT_EQ(d.Register(Reg::LineSettings), 0x0565);  // address 5, 1 stop bit, even parity, 19200
    EXPECT_EQ(d.Register(Reg::GasIndex), SimGasIndex::Methane);
    EXPECT_EQ(d.Register(Reg::RangeHigh), 440);         // 100 %НКПР
    EXPECT_EQ(d.Register(Reg::Threshold1), 200);        // 20 %НКПР
    EXPECT_EQ(d.Register(Reg::Threshold2), 400);
    EXPECT_EQ(d.Register(Reg::StateWord), 0);
    EXPECT_EQ(d.Register(Reg::Concentration), 0);
    EXPECT_EQ(d.Register(Reg::LoopCurrent), 400);       // 4.00 mA in clean air
    EXPECT_EQ(d.Register(Reg::Temperature), 2350);
    EXPECT_EQ(d.Line(), L19200E1);
    EXPECT_FALSE(d.InServiceMode());
}

TEST(SimDetectorMake, GasRowsSetRangeAndCleanAir)
{
    // The gas row sets the full scale, and the same gas can have another one in the older table,
    // so firmware and row have to be looked at together.
    const SimDetector co({.GasRow = SimGasIndex::CarbonMonoxide});
    EXPECT_EQ(co.Register(Reg::RangeHigh), 5000);
    const SimDetector coOld({.OldFirmware = true, .GasRow = SimGasIndex::CarbonMonoxide});
    EXPECT_EQ(coOld.Register(Reg::RangeHigh), 2000);  // the older table's full scale

    const SimDetector o2({.GasRow = SimGasIndex::Oxygen});
    EXPECT_EQ(o2.Register(Reg::Concentration), 2090);  // 20.90 %об.
    // Clean air reads far from zero for oxygen, yet it must not raise the alarm: this gas alarms
    // on the low side, and 2090 is above its threshold of 1950.
    EXPECT_EQ(o2.Register(Reg::StateWord) & StateBit::Threshold1, 0);

    EXPECT_THROW(SimDetector({.GasRow = 90}), std::invalid_argument);
    // Row 64 is the first one past the older table, whose 64 rows are numbered from 0. A bad gas
    // row or address stops the construction, so no detector with such settings comes into being.
    EXPECT_THROW(SimDetector({.OldFirmware = true, .GasRow = 64}), std::invalid_argument);
    EXPECT_THROW(SimDetector({.Address = 0}), std::invalid_argument);
    EXPECT_THROW(SimDetector({.Address = 248}), std::invalid_argument);
}

TEST(SimLineRegister, EncodesAndDecodes)
{
    // The high byte is the address. In the low byte the top two bits are the stop bits, the next
    // two the parity and the last four the baud code: 0xA8 is 10 10 1000, so 2 stop bits, even
    // parity and code 8 for 115200. 0x44 is 01 00 0100: 1 stop bit, no parity, code 4 for 9600.
    EXPECT_EQ(SimLineRegister(247, test::Line(115200, TParity::pEven, TStopBits::sbTwo)), 0xF7A8);
    EXPECT_EQ(SimLineRegister(1, L9600N1), 0x0144);
    for (std::uint32_t baud : BaudRates) {
        for (TParity p : {TParity::pNone, TParity::pOdd, TParity::pEven}) {
            for (TStopBits s : {TStopBits::sbOne, TStopBits::sbTwo}) {
                const TLineSettings in = test::Line(baud, p, s);
                TLineSettings out;
                // Address 33 goes into the register but does not come back: the decoder fills in
                // the line settings alone.
                ASSERT_TRUE(SimLineFromRegister(SimLineRegister(33, in), &out));
                EXPECT_EQ(out, in);
            }
        }
    }
    // A baud rate or parity without a code in the register is refused with an exception, not
    // rounded to a near one.
    EXPECT_THROW(SimLineRegister(1, test::Line(14400, TParity::pNone)), std::invalid_argument);
    EXPECT_THROW(SimLineRegister(1, test::Line(9600, TParity::pMark)), std::invalid_argument);
    // The output pointer is null here, so a bad value has to be turned down before anything is
    // stored.
    for (std::uint16_t bad : {0x0100, 0x0109, 0x0135, 0x0105, 0x01C5})  // baud 0, 9; parity 3; stop 0, 3
        EXPECT_FALSE(SimLineFromRegister(bad, nullptr)) << std::hex << bad;
}

// ---------------------------------------------------------------- function 03 and 06

TEST(SimDetectorModbus, ReadsRegistersInOneReply)
{
    SimDetector d({.Address = 5});
    // HandleFrame takes a whole frame and returns the reply bytes directly; line settings and
    // timing play no part, unlike in Receive.
    const QByteArray reply = d.HandleFrame(ReadRequest(5, 0, 19));
    ASSERT_EQ(reply.size(), 43);
    // Address, function and byte count: 0x26 is 38, two bytes for each of the 19 registers.
    EXPECT_EQ(reply.left(3), QByteArray("\x05\x03\x26", 3));
    EXPECT_TRUE(HasValidCrc16(reply));
    for (int r = 0; r < 19; ++r)
        EXPECT_EQ(ReplyRegister(reply, r), d.Register(r)) << "register " << r;

    const QByteArray serial = d.HandleFrame(ReadRequest(5, 1, 2));
    ASSERT_EQ(serial.size(), 9);
    EXPECT_EQ(ReplyRegister(serial, 0) * 65536u + ReplyRegister(serial, 1), d.Serial());
    EXPECT_EQ(d.RequestCount(), 2u);
}

TEST(SimDetectorModbus, ExceptionReplies)
{
    struct Case {
        const char* What;
        QByteArray Request;
        QByteArray Reply;
    };
    // Code 01 answers an unknown function, 02 a register that cannot be read or written, 03 a bad
    // count or value. A read that starts at the valid register 18 still fails when it runs on to
    // 19. In the line settings cases the rest of the word is valid: 0x0769 has address 7, 1 stop
    // bit and even parity, so the baud code 9 alone is to blame.
    const Case cases[] = {
        {"read past register 18", ReadRequest(7, 18, 2), ExceptionReply(7, 0x03, 0x02)},
        {"read register 99", ReadRequest(7, 99, 1), ExceptionReply(7, 0x03, 0x02)},
        {"read of no register", ReadRequest(7, 0, 0), ExceptionReply(7, 0x03, 0x03)},
        {"read of 126 registers", ReadRequest(7, 0, 126), ExceptionReply(7, 0x03, 0x03)},
        {"function 04", test::Frame({7, 0x04, 0, 0, 0, 1}), ExceptionReply(7, 0x04, 0x01)},
        {"function 16", test::Frame({7, 0x10, 0, 9, 0, 1, 2, 0, 5}), ExceptionReply(7, 0x10, 0x01)},
        {"write serial number", WriteRequest(7, 1, 0), ExceptionReply(7, 0x06, 0x02)},
        {"write firmware version", WriteRequest(7, 16, 0x0A15), ExceptionReply(7, 0x06, 0x02)},
        {"write register 19", WriteRequest(7, 19, 0), ExceptionReply(7, 0x06, 0x02)},
        {"register 99 without the switch value", WriteRequest(7, 99, 0x1234), ExceptionReply(7, 0x06, 0x03)},
        {"gas row past the table", WriteRequest(7, 3, 90), ExceptionReply(7, 0x06, 0x03)},
        {"range 0", WriteRequest(7, 8, 0), ExceptionReply(7, 0x06, 0x03)},
        {"address 0", WriteRequest(7, 0, 0x0065), ExceptionReply(7, 0x06, 0x03)},
        {"address 248", WriteRequest(7, 0, 0xF865), ExceptionReply(7, 0x06, 0x03)},
        {"baud code 9", WriteRequest(7, 0, 0x0769), ExceptionReply(7, 0x06, 0x03)},
        {"unit index 2", WriteRequest(7, 6, 0xFF02), ExceptionReply(7, 0x06, 0x03)},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh detector, so a request wrongly taken in one case cannot hide or
        // cause a failure in the next.
        SimDetector d({.Address = 7});
        const auto before = d.Registers();
        EXPECT_EQ(d.HandleFrame(c.Request).toHex(), c.Reply.toHex()) << c.What;
        EXPECT_EQ(d.Registers(), before) << c.What << ": a refused request changes nothing";
        EXPECT_FALSE(d.InServiceMode());
    }
}

TEST(SimDetectorModbus, RefusedRegisterGivesItsException)
{
    SimDetector d({.Address = 3});
    // The refusal belongs to the register and works for both functions. A refused write leaves the
    // old threshold of 200, and a read fails as a whole if its span touches the register.
    d.Faults.Exceptions[Reg::Threshold1] = 0x04;
    EXPECT_EQ(d.HandleFrame(WriteRequest(3, 9, 100)), ExceptionReply(3, 0x06, 0x04));
    EXPECT_EQ(d.Register(Reg::Threshold1), 200);
    EXPECT_EQ(d.HandleFrame(ReadRequest(3, 0, 19)), ExceptionReply(3, 0x03, 0x04));  // covers register 9
    EXPECT_EQ(d.HandleFrame(ReadRequest(3, 1, 2)).size(), 9);                         // does not
    EXPECT_EQ(d.HandleFrame(WriteRequest(3, 10, 300)), WriteRequest(3, 10, 300));
}

TEST(SimDetectorModbus, KeepsQuietForBadCrcAndOtherAddresses)
{
    SimDetector d({.Address = 5});
    QByteArray broken = ReadRequest(5, 0, 19);
    // Flips one bit in the last CRC byte and leaves the request itself intact, so the check sum is
    // the one thing that can make the detector keep quiet.
    broken[7] = static_cast<char>(broken[7] ^ 1);
    EXPECT_TRUE(d.HandleFrame(broken).isEmpty());
    EXPECT_TRUE(d.HandleFrame(ReadRequest(6, 0, 19)).isEmpty());
    EXPECT_TRUE(d.HandleFrame(test::Frame({5, 0x03, 0})).isEmpty());  // too short for a read
    // The counter leaves out frames that are broken, too short or meant for another address, so
    // tests can use it to tell "not heard" from "heard but not answered".
    EXPECT_EQ(d.RequestCount(), 0u);

    // Broadcast: the write is taken, nobody answers.
    EXPECT_TRUE(d.HandleFrame(WriteRequest(0, 9, 123)).isEmpty());
    EXPECT_EQ(d.Register(Reg::Threshold1), 123);
    // A broadcast read has no effect and gets no reply either, since every detector on the line
    // would answer at once.
    EXPECT_TRUE(d.HandleFrame(ReadRequest(0, 0, 19)).isEmpty());
}

TEST(SimDetectorModbus, WritesAreEchoedAndTaken)
{
    SimDetector d({.Address = 5});
    for (int reg : {9, 10, 11, 12, 13}) {
        // The value depends on the register, 109 to 113, so a write that lands in the wrong
        // register shows up.
        const QByteArray w = WriteRequest(5, reg, 100 + reg);
        EXPECT_EQ(d.HandleFrame(w), w);
        EXPECT_EQ(d.Register(reg), 100 + reg);
    }
    EXPECT_EQ(d.HandleFrame(WriteRequest(5, 3, SimGasIndex::Propane)), WriteRequest(5, 3, SimGasIndex::Propane));
    EXPECT_EQ(d.Register(Reg::GasIndex), SimGasIndex::Propane);
    EXPECT_EQ(d.HandleFrame(WriteRequest(5, 8, 220)), WriteRequest(5, 8, 220));
    EXPECT_EQ(d.Register(Reg::RangeHigh), 220);
    // Five writes from the loop, then the gas row and the range. The log keeps register and value
    // in the order of arrival.
    ASSERT_EQ(d.Writes().size(), 7u);
    EXPECT_EQ(d.Writes().front(), (std::pair<std::uint16_t, std::uint16_t>{9, 109}));
}

TEST(SimDetectorModbus, StateAndFaultWordsKeepTheDetectorsOwnBits)
{
    // A write to register 4 or 5 does not simply replace the word. Bits that report the detector's
    // own condition stay as they are, and the option bits come from the written value.
    SimDetector d({.Address = 5});
    d.SetRegister(Reg::StateWord, StateBit::Fault | StateBit::WarmUp);
    d.SetRegister(Reg::FaultWord, FaultBit::SensorMissing);
    // A writer clears every status bit and sets every option bit.
    d.HandleFrame(WriteRequest(5, 4, 0xFD00));
    EXPECT_EQ(d.Register(Reg::StateWord), StateBit::Fault | StateBit::WarmUp | 0xFD00);
    d.HandleFrame(WriteRequest(5, 5, FaultBit::BlockRelay1 | FaultBit::BlockRelay2));
    EXPECT_EQ(d.Register(Reg::FaultWord), FaultBit::SensorMissing | FaultBit::BlockRelay1 | FaultBit::BlockRelay2);
}

TEST(SimDetectorModbus, CurrentOutputMode)
{
    SimDetector d({.Address = 5});
    // The loop runs from 4 mA at zero to 20 mA at full scale: 4 + 16 * 500 / 1000 = 12 mA, held as
    // 1200 in units of 0.01 mA.
    d.SetGasLevel(500);  // 50 %НКПР: 12 mA
    EXPECT_EQ(d.Register(Reg::LoopCurrent), 1200);

    // In this mode the concentration register holds the chosen output level instead of the
    // reading, and it starts at 4 mA whatever the gas is.
    d.HandleFrame(WriteRequest(5, 4, StateBit::CurrentSetup));
    EXPECT_EQ(d.Register(Reg::Concentration), ConcCommand::Output4mA);
    EXPECT_EQ(d.Register(Reg::LoopCurrent), 400);
    struct Level {
        std::uint16_t Selector;
        std::uint16_t LoopCurrent;
    };
    // The value 1000 selects 20 mA. The list ends with 4 mA on purpose: the corrections below go
    // to the level selected last.
    for (const Level& l : {Level{ConcCommand::Output1mA, 100}, Level{1000, 2000}, Level{ConcCommand::Output4mA, 400}}) {
        EXPECT_EQ(d.HandleFrame(WriteRequest(5, 6, l.Selector)), WriteRequest(5, 6, l.Selector));
        EXPECT_EQ(d.Register(Reg::Concentration), l.Selector);
        EXPECT_EQ(d.Register(Reg::LoopCurrent), l.LoopCurrent);
    }
    // Corrections by the measured current, in 0.01 mA.
    d.HandleFrame(WriteRequest(5, 18, 410));
    d.HandleFrame(WriteRequest(5, 18, 405));
    // Each correction adds nominal minus measured: 400 - 410 = -10, then 400 - 405 = -5, together
    // -15. The point at 20 mA has its own trim and stays at 0.
    EXPECT_EQ(d.LoopTrim(4), -15);
    EXPECT_EQ(d.LoopTrim(20), 0);

    // Clearing the mode bit brings the reading back without a new gas level, so the level has to
    // be kept while the mode is on. The loop register shows the plain 1200 again, not a value
    // shifted by the trim.
    d.HandleFrame(WriteRequest(5, 4, 0));
    EXPECT_EQ(d.Register(Reg::Concentration), 500);  // the reading again
    EXPECT_EQ(d.Register(Reg::LoopCurrent), 1200);
}

TEST(SimDetectorModbus, ZeroSpanResetAndUnit)
{
    SimDetector d({.Address = 5});
    d.SetGasLevel(30);
    EXPECT_EQ(d.Register(Reg::Concentration), 30);
    // Register 6 takes commands and span values alike; this one makes the present level of 30 the
    // new zero.
    d.HandleFrame(WriteRequest(5, 6, ConcCommand::SetZero));
    EXPECT_EQ(d.Register(Reg::Concentration), 0);

    d.SetGasLevel(230);  // 200 above the new zero
    EXPECT_EQ(d.Register(Reg::Concentration), 200);
    // A plain value is the true concentration of the gas now applied. The reading of 200 becomes
    // 500, a span factor of 2.5, so a level of 130 gives (130 - 30) * 2.5 = 250.
    d.HandleFrame(WriteRequest(5, 6, 500));  // span gas of 50 %НКПР
    EXPECT_EQ(d.Register(Reg::Concentration), 500);
    d.SetGasLevel(130);
    EXPECT_EQ(d.Register(Reg::Concentration), 250);

    // Drops the zero shift and the span factor together, so the reading equals the level of 130
    // again.
    d.HandleFrame(WriteRequest(5, 6, ConcCommand::ResetCalibration));
    EXPECT_EQ(d.Register(Reg::Concentration), 130);

    // Carbon monoxide in ppm, then in mg/m3 (factor 1.1644).
    SimDetector co({.Address = 6, .GasRow = SimGasIndex::CarbonMonoxide});
    co.SetGasLevel(100);
    // Selecting a unit changes how the reading is shown, not the gas: 100 ppm * 1.1644 = 116.44,
    // read as 116.
    co.HandleFrame(WriteRequest(6, 6, ConcCommand::SelectUnit + 1));
    EXPECT_NE(co.Register(Reg::FaultWord) & FaultBit::SecondUnit, 0);
    EXPECT_EQ(co.Register(Reg::Concentration), 116);
    // The span value counts in the unit now selected: 233 / 1.1644 is about 200 ppm. The factor
    // has to survive the change of unit, or the last reading would be 100 again.
    co.HandleFrame(WriteRequest(6, 6, 233));  // span in mg/m3: 200 ppm
    EXPECT_EQ(co.Register(Reg::Concentration), 233);
    co.HandleFrame(WriteRequest(6, 6, ConcCommand::SelectUnit));
    EXPECT_EQ(co.Register(Reg::Concentration), 200);
}

TEST(SimDetectorModbus, AlarmBitsFollowTheGas)
{
    SimDetector d({.Address = 5});
    // The limit itself counts as an alarm: 199 raises nothing, 200 does.
    d.SetGasLevel(199);
    EXPECT_EQ(d.Register(Reg::StateWord), 0);
    d.SetGasLevel(200);
    EXPECT_EQ(d.Register(Reg::StateWord), StateBit::Threshold1);
    d.SetGasLevel(450);
    EXPECT_EQ(d.Register(Reg::StateWord), StateBit::Threshold1 | StateBit::Threshold2);
    // One step over full scale sets the extra bit, while the loop current stops at 20 mA; by the
    // straight line it would be 20.016 mA.
    d.SetGasLevel(1001);  // above 100 %НКПР
    EXPECT_EQ(d.Register(Reg::StateWord), StateBit::Threshold1 | StateBit::Threshold2 | StateBit::RangeExceeded);
    EXPECT_EQ(d.Register(Reg::LoopCurrent), 2000);
    // The bits are worked out again on a threshold write, without waiting for a new gas level:
    // 1001 is now below 2000, so the second alarm goes out.
    d.HandleFrame(WriteRequest(5, 10, 2000));  // threshold 2 raised above the gas
    EXPECT_EQ(d.Register(Reg::StateWord), StateBit::Threshold1 | StateBit::RangeExceeded);

    // Oxygen alarms when it falls below threshold 1 (19.5 %об.).
    SimDetector o2({.GasRow = SimGasIndex::Oxygen});
    o2.SetGasLevel(1900);
    EXPECT_EQ(o2.Register(Reg::StateWord) & StateBit::Threshold1, StateBit::Threshold1);
}

TEST(SimDetectorModbus, SetRegisterKeepsTheValueGiven)
{
    SimDetector d;
    // SetRegister stores the raw value and works nothing out from it: a concentration of 123 would
    // clear the alarms if it came through SetGasLevel, but here the state word stays as set. Tests
    // can build any state this way, in any order.
    d.SetRegister(Reg::StateWord, 0x0003);
    d.SetRegister(Reg::Concentration, 123);
    EXPECT_EQ(d.Register(Reg::StateWord), 0x0003);
    EXPECT_EQ(d.Register(Reg::Concentration), 123);
    // There are 19 registers, 0 to 18. A wrong index in a test is a programming error and throws,
    // where the same index in a request gets an exception reply.
    EXPECT_THROW(d.SetRegister(19, 0), std::out_of_range);
}

// ---------------------------------------------------------------- line input

TEST(SimDetectorLine, OnlyFramesAtItsOwnSettingsAreHeard)
{
    // The start times lie 100 ms apart, so each request begins after a long silence and no
    // leftover bytes of an unheard one can mix with the next. The second and third requests differ
    // from the detector in parity or stop bits alone.
    SimDetector d({.Address = 5});
    EXPECT_TRUE(d.Receive(ReadRequest(5, 0, 19), 0, L9600N1).empty());
    EXPECT_TRUE(d.Receive(ReadRequest(5, 0, 19), 100000, test::Line(19200, TParity::pOdd)).empty());
    EXPECT_TRUE(d.Receive(ReadRequest(5, 0, 19), 200000, test::Line(19200, TParity::pEven, TStopBits::sbTwo)).empty());
    EXPECT_EQ(d.RequestCount(), 0u);
    // Parity is not compared on a line that cannot carry it.
    EXPECT_EQ(d.Receive(ReadRequest(5, 0, 19), 300000, test::Line(19200, TParity::pNone), false).size(), 1u);
    const auto replies = d.Receive(ReadRequest(5, 0, 19), 400000, L19200E1);
    ASSERT_EQ(replies.size(), 1u);
    // Ready means the last byte of the request has come in: 400000 + 4584. The turnaround is not
    // part of it; the bus adds that when it times the reply.
    EXPECT_EQ(replies[0].ReadyUs, 400000 + L19200E1.LineTimeUs(8));
    EXPECT_EQ(replies[0].Line, L19200E1);
}

TEST(SimDetectorLine, FramesAcrossBlocksAndSilence)
{
    // Bytes pile up over the calls until a frame is complete, and the gap between blocks decides
    // whether they belong together. It is measured from the end of the earlier block, so a part
    // sent at 0 has to be followed at LineTimeUs(3) = 1719 us to leave no gap. Two frames with no
    // silence between them are told apart as well.
    SimDetector d({.Address = 5});
    const QByteArray req = ReadRequest(5, 1, 2);
    // Two blocks back to back make one frame.
    EXPECT_TRUE(d.Receive(req.left(3), 0, L19200E1).empty());
    EXPECT_EQ(d.Receive(req.mid(3), L19200E1.LineTimeUs(3), L19200E1).size(), 1u);
    // After a silence of more than 3.5 characters the first part is forgotten.
    EXPECT_TRUE(d.Receive(req.left(3), 100000, L19200E1).empty());
    EXPECT_TRUE(d.Receive(req.mid(3), 200000, L19200E1).empty());
    // Two frames in one block get two replies.
    EXPECT_EQ(d.Receive(req + ReadRequest(5, 0, 1), 300000, L19200E1).size(), 2u);
}

TEST(SimDetectorLine, LineSettingsWriteAnswersAtTheOldSettings)
{
    SimDetector d({.Address = 5});
    const std::uint16_t to9600 = SimLineRegister(12, L9600N1);
    // The write changes the address and the settings at once, but the echo still carries address 5
    // and goes out at 19200. Otherwise the master that sent it could not read the answer.
    const auto replies = d.Receive(WriteRequest(5, 0, to9600), 0, L19200E1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].Bytes, WriteRequest(5, 0, to9600));
    EXPECT_EQ(replies[0].Line, L19200E1);
    EXPECT_EQ(d.Address(), 12);
    EXPECT_EQ(d.Line(), L9600N1);
    // Asks at the new address on purpose, so the old line settings are the one reason left for the
    // silence.
    EXPECT_TRUE(d.Receive(ReadRequest(12, 0, 19), 100000, L19200E1).empty());
    EXPECT_EQ(d.Receive(ReadRequest(12, 0, 19), 200000, L9600N1).size(), 1u);
}

// ---------------------------------------------------------------- service mode

TEST(SimDetectorService, SwitchAndReturnToModbus)
{
    SimDetector d({.Address = 5});
    // After this write the detector listens at 9600 without parity, whatever its Modbus settings
    // are, and expects text that ends in a carriage return.
    auto r = d.Receive(WriteRequest(5, 99, ServiceModeCommand), 0, L19200E1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Bytes, WriteRequest(5, 99, ServiceModeCommand));  // echoed at the Modbus settings
    EXPECT_EQ(r[0].Line, L19200E1);
    EXPECT_TRUE(d.InServiceMode());

    // Modbus is not understood in the service mode, at either setting.
    EXPECT_TRUE(d.Receive(ReadRequest(5, 0, 19), 100000, L19200E1).empty());
    EXPECT_TRUE(d.Receive(ReadRequest(5, 0, 19), 200000, L9600N1).empty());
    // Unknown text is ignored; text at the Modbus settings is garbage.
    EXPECT_TRUE(d.Receive("HELLO\r", 300000, L9600N1).empty());
    EXPECT_TRUE(d.Receive("MODBUS\r", 400000, L19200E1).empty());
    EXPECT_TRUE(d.InServiceMode());

    r = d.Receive("MOD", 500000, L9600N1);
    EXPECT_TRUE(r.empty());
    // The command is complete with the carriage return, so half of it gets no reply. The reply is
    // ready after all 7 bytes, 70 bits at 9600 or 7292 us from the start of the first block.
    r = d.Receive("BUS\r", 500000 + L9600N1.LineTimeUs(3), L9600N1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].Bytes.size(), 3);
    // Marks the reply as plain text, so it must not be checked as a Modbus frame; its 3 bytes
    // carry no CRC.
    EXPECT_FALSE(r[0].Modbus);
    EXPECT_EQ(r[0].Line, L9600N1);
    EXPECT_EQ(r[0].ReadyUs, 500000 + L9600N1.LineTimeUs(7));
    EXPECT_FALSE(d.InServiceMode());
    // The Modbus settings were kept during the service mode and apply again at once, without a new
    // write to register 0.
    EXPECT_EQ(d.Receive(ReadRequest(5, 0, 19), 900000, L19200E1).size(), 1u);
}

TEST(SimDetectorService, RestartLeavesTheServiceMode)
{
    SimDetector d({.Address = 5});
    d.HandleFrame(WriteRequest(5, 99, ServiceModeCommand));
    ASSERT_TRUE(d.InServiceMode());
    // The service mode does not outlast a restart, so a master that lost contact can get Modbus
    // back without sending the text command.
    d.Restart();
    EXPECT_FALSE(d.InServiceMode());
    EXPECT_EQ(d.Receive(ReadRequest(5, 0, 19), 0, L19200E1).size(), 1u);
}

// The text protocol is open to extension: a detector that knows one more command.
class EchoingDetector : public SimDetector {
public:
    using SimDetector::SimDetector;

protected:
    // Gets one whole command with its carriage return. Unknown commands go on to the base class;
    // without that call MODBUS would no longer end the service mode.
    QByteArray ServiceCommand(const QByteArray& command) override
    {
        if (command == "CONC?\r")
            return QByteArray(42, '0');
        return SimDetector::ServiceCommand(command);
    }
};

TEST(SimDetectorService, SubclassAddsCommands)
{
    EchoingDetector d({.Address = 5});
    d.EnterServiceMode();
    // Two commands in one block are split at the carriage return and answered in order. The first
    // comes from the subclass and leaves the mode on, or the second would not be understood; the
    // second falls through to the base class and ends the mode.
    const auto r = d.Receive("CONC?\rMODBUS\r", 0, L9600N1);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Bytes.size(), 42);
    EXPECT_EQ(r[1].Bytes, SimDetector::ModbusReturnReply());
    EXPECT_FALSE(d.InServiceMode());
}

}  // namespace
}  // namespace sdv
