// Each operation sdvtool-cli runs carries the detector it works on: the port open, the
// address, and the serial number as last read on that port (learnt from the
// operation's own read when none came before). A simulated line on a pseudo-terminal,
// in the test's own process.

#include "cli/CliHost.h"
#include "cli/CliLink.h"
#include "device/RegisterMap.h"
#include "sim/PtyLine.h"
#include "support/CiSkip.h"

#include <gtest/gtest.h>

#include <vector>

namespace sdv::test {
namespace {

constexpr int Address = 7;
constexpr std::int32_t Serial = 9400777;

// Reads the serial number and notes the detector it carries at its start and after
// the reply.
class TSeenOp final : public TOperation {
public:
    TSeenOp(int address, std::vector<TDetectorId>& seen) : TOperation(TLineOp::Read, address), seen_(seen) {}
    void Start() override
    {
        seen_.push_back(Detector());
        SendRead(Reg::SerialHigh, 2, 1000);
    }
    void OnReply(std::uint64_t, const TModbusPacket&, const TModbusRegisterList&) override
    {
        seen_.push_back(Detector());
        Finish(TLineEnd::Done);
    }
    void OnTimeout(std::uint64_t) override { Finish(TLineEnd::TimedOut); }

private:
    std::vector<TDetectorId>& seen_;
};

TEST(CliIdentity, AnOperationCarriesThePortTheAddressAndTheSerialNumberAsLastRead)
{
    QtClock clock;
    PtyLine pty{clock};
    if (!pty.IsOpen())
        SDV_SKIP_OR_FAIL("no pseudo-terminal: " << pty.ErrorString().toStdString());
    SimDetectorSpec spec;
    spec.Address = Address;
    spec.Serial = Serial;
    spec.Line = {19200, 8, TParity::pNone, TStopBits::sbOne};
    pty.Bus().Add(spec);

    cli::TPortOptions options;
    options.Port = pty.SlavePath();
    options.Line = spec.Line;
    const cli::TCliIo io{[](const QString&) {}, [](const QString&) {}, {}};
    const TDetectorId detector{pty.SlavePath(), Address, Serial};
    QString error;
    std::vector<TDetectorId> seen;
    {
        cli::TCliLink link(clock);
        ASSERT_TRUE(link.Open(options, &error)) << error.toStdString();
        cli::TCliHost host(link, io);

        // nothing read yet: the serial number is learnt from its own read
        EXPECT_EQ(link.Run(std::make_unique<TSeenOp>(Address, seen), host).Why, TLineEnd::Done);
        EXPECT_EQ(seen, (std::vector<TDetectorId>{{pty.SlavePath(), Address, 0}, detector}));

        // a later operation begins with it; another address knows none
        seen.clear();
        EXPECT_EQ(link.Run(std::make_unique<TSeenOp>(Address, seen), host).Why, TLineEnd::Done);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.front(), detector);
        seen.clear();
        EXPECT_EQ(link.Run(std::make_unique<TSeenOp>(Address + 1, seen), host).Why, TLineEnd::TimedOut);
        EXPECT_EQ(seen, (std::vector<TDetectorId>{{pty.SlavePath(), Address + 1, 0}}));
    }

    // a read of a command tells it as well
    cli::TCliLink link(clock);
    ASSERT_TRUE(link.Open(options, &error)) << error.toStdString();
    cli::TCliHost host(link, io);
    ASSERT_TRUE(link.ReadRegisters(Address, 0, RegisterCount).Ok());
    seen.clear();
    EXPECT_EQ(link.Run(std::make_unique<TSeenOp>(Address, seen), host).Why, TLineEnd::Done);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), detector);
}

}  // namespace
}  // namespace sdv::test
