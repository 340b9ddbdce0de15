// The search for a line's settings on the simulated line: what it finds, what it sends
// (nothing while another master polls), how it stops, which settings it leaves the port
// at, and the settings a port refuses.

#include "device/RegisterMap.h"
#include "link/Comm.h"
#include "link/Modbus.h"
#include "operations/RecordingHost.h"
#include "operations/core/LineOwner.h"
#include "operations/core/ops/DiscoverOp.h"
#include "sim/SimDetector.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <memory>

namespace sdv::test {
namespace {

const TLineSettings Factory{19200, 8, TParity::pEven, TStopBits::sbOne};

TLineSettings At(std::uint32_t baud, TParity parity) { return TLineSettings{baud, 8, parity, TStopBits::sbOne}; }

class DiscoverTest : public ::testing::Test, protected OperationLine {
protected:
    DiscoverTest() { EXPECT_TRUE(port.Active()); }
    ~DiscoverTest() override { poller.reset(); }
    SimLine& Wire() { return *ports.OpenLine(QStringLiteral("COM1")); }
    // Begins the search; op is the running search (gone at its end: what it found is kept below).
    TDiscoverOp& Begin(const TDiscoverOptions& options = {})
    {
        auto made = std::make_unique<TDiscoverOp>(options);
        op = made.get();
        op->OnOutcome = [this](const TDiscoverOp& o, TLineEnd) {
            hits = o.Hits();
            found = o.Found();
            other = o.OtherMaster();
            notTried = o.NotTried();
            probes = o.Probes();
            unexplained = o.Unexplained();
        };
        EXPECT_TRUE(line.Begin(std::move(made)));
        return *op;
    }
    bool RunToEnd(int limitMs = 3'600'000)
    {
        return clock.RunUntil([this] { return line.Idle(); }, limitMs);
    }
    SimDetector& Detector(std::uint8_t address, const TLineSettings& at, std::uint32_t serial = 9400105)
    {
        return bus.Add(SimDetectorSpec{.Address = address, .Serial = serial, .Line = at});
    }
    // The port is the master's again, at these settings.
    void ExpectPortGivenBackAt(const TLineSettings& s)
    {
        EXPECT_EQ(port.Settings(), s);
        EXPECT_EQ(Wire().Settings(), s);
        EXPECT_EQ(port.DataProcessor(), &master);
    }

    std::unique_ptr<SimPoller> poller;
    TDiscoverOp* op = nullptr;
    std::vector<TDiscoverHit> hits;
    std::optional<TLineSettings> found;
    std::optional<TOtherMaster> other;
    QStringList notTried;
    int probes = 0;
    bool unexplained = false;
};

TEST(DiscoverOrder, FactorySettingFirstThenEvenThenTheRestEachSettingOnce)
{
    const std::vector<TLineSettings> order = TDiscoverOp::Order(TStopBits::sbOne);
    ASSERT_EQ(order.size(), 24u);
    EXPECT_EQ(order[0], Factory);
    for (std::size_t i = 1; i < 8; ++i)
        EXPECT_EQ(order[i].Parity, TParity::pEven) << i;
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size(); ++j)
            EXPECT_FALSE(order[i] == order[j]) << i << " " << j;
    EXPECT_EQ(order.back(), At(1200, TParity::pOdd));
    // the time-out of a probe: 17 bytes of line time plus the allowance
    EXPECT_EQ(TDiscoverOp::ProbeTimeoutMs(Factory, 50), 10 + 50);             // 17 x 11 bits at 19200: 9.74 ms
    EXPECT_EQ(TDiscoverOp::ProbeTimeoutMs(At(1200, TParity::pNone), 0), 142); // 17 x 10 bits at 1200: 141.7 ms
}

TEST_F(DiscoverTest, ADetectorAt2400OddAddress117IsFoundAndThePortLeftAtItsSettings)
{
    const TLineSettings odd2400 = At(2400, TParity::pOdd);
    Detector(117, odd2400, 9400117);
    Detector(3, Factory, 9400003).Faults.Silent = true;  // hears but never answers
    Begin();
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Op, TLineOp::Discover);
    EXPECT_EQ(ends[0].Why, TLineEnd::Done);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Address, 117);
    EXPECT_EQ(hits[0].Serial, 9400117);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, odd2400);
    ExpectPortGivenBackAt(odd2400);
    // it is in the tree as after a scan, and the user was told
    ASSERT_EQ(host.FoundList.size(), 1u);
    EXPECT_EQ(host.FoundList[0], (std::pair<int, std::int32_t>{117, 9400117}));
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("#117 : 09400117"))) << host.Messages[0].toStdString();
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("2400 / 8-Odd-1")));
    // every earlier setting was probed over the whole line, then this one up to 117
    const std::vector<TLineSettings> order = TDiscoverOp::Order(TStopBits::sbOne);
    const auto index = static_cast<int>(std::find(order.begin(), order.end(), odd2400) - order.begin());
    EXPECT_EQ(probes, index * 247 + 117);
    EXPECT_EQ(bus.Detectors()[0]->RequestCount(), 1u);  // the probe at its own settings
    EXPECT_FALSE(host.Log.filter(QStringLiteral("Линия молчит")).isEmpty());
    // the last probe on the wire asked address 117 for its serial number at 2400 odd
    ASSERT_FALSE(Wire().Written().empty());
    const QByteArray& last = Wire().Written().back();
    EXPECT_EQ(static_cast<std::uint8_t>(last[0]), 117);
    EXPECT_EQ(last.mid(1, 5), QByteArray::fromHex("0300010002"));
}

TEST_F(DiscoverTest, TheFactorySettingIsFoundWithinTheFirstTwentyFiveSeconds)
{
    Detector(247, Factory);
    Begin();
    ASSERT_TRUE(RunToEnd());
    // 6 s of listening, then 247 probes of 60 ms and the 5 ms pause
    EXPECT_LE(clock.NowMs(), 25'000);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Factory);
    EXPECT_EQ(probes, 247);
}

// Another master polls at `at`; the detectors it polls listen there.
struct OtherMasterCase {
    TLineSettings At;
    int PeriodMs;
    const char* Shown;  // the setting as the message names it
};

class DiscoverOtherMaster : public DiscoverTest, public ::testing::WithParamInterface<OtherMasterCase> {};

TEST_P(DiscoverOtherMaster, IsRecognisedFromListeningAloneAndNothingIsTransmitted)
{
    const OtherMasterCase c = GetParam();
    Detector(3, c.At, 9400003);
    Detector(4, c.At, 9400004);
    Detector(9, At(38400, TParity::pNone), 9400009);  // would answer a probe: none may come
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{c.At, {3, 4, 12}, c.PeriodMs, 0, 2});
    Begin();
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(ends.back().Why, TLineEnd::Done);
    EXPECT_TRUE(Wire().Written().empty());
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(bus.Detectors()[2]->RequestCount(), 0u);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Line, c.At);
    // the polled addresses: requests to 3, 4 and 12, replies of 3 and 4
    EXPECT_EQ(other->Addresses, (std::vector<int>{3, 4, 12}));
    ExpectPortGivenBackAt(c.At);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("Линию опрашивает другой ведущий: ") + QString::fromUtf8(c.Shown)));
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("Ничего не передано.")));
    EXPECT_TRUE(host.FoundList.empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, DiscoverOtherMaster,
                         ::testing::Values(OtherMasterCase{Factory, 200, "19200 / 8-Even-1"},
                                           OtherMasterCase{At(9600, TParity::pNone), 300, "9600 / 8-None-1"},
                                           OtherMasterCase{At(1200, TParity::pOdd), 300, "1200 / 8-Odd-1"}));

// A second master at 19200 8N1 (a controller polling every 1 to 5 s): the search hears
// it and sends nothing, whenever within its period it begins.
struct SecondMasterCase {
    int PeriodMs;
    int PhaseMs;  // the search begins this long after the master's first poll was due
};

class DiscoverSecondMaster : public DiscoverTest, public ::testing::WithParamInterface<SecondMasterCase> {};

TEST_P(DiscoverSecondMaster, IsHeardAndNothingIsTransmitted)
{
    const SecondMasterCase c = GetParam();
    const TLineSettings none19200 = At(19200, TParity::pNone);
    Detector(3, none19200, 9400003);
    Detector(9, Factory, 9400009);  // would answer a probe at the first setting: none may come
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{none19200, {3}, c.PeriodMs, 0, 2});
    clock.RunFor(c.PeriodMs + c.PhaseMs);
    const qint64 began = clock.NowMs();
    Begin();
    ASSERT_TRUE(RunToEnd());
    const qint64 tookMs = clock.NowMs() - began;
    RecordProperty("took_ms", static_cast<int>(tookMs));
    EXPECT_EQ(ends.back().Why, TLineEnd::Done);
    EXPECT_TRUE(Wire().Written().empty());
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(bus.Detectors()[1]->RequestCount(), 0u);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Line, none19200);
    EXPECT_EQ(other->Addresses, std::vector<int>{3});
    ExpectPortGivenBackAt(none19200);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].contains(
        QStringLiteral("Линию опрашивает другой ведущий: 19200 / 8-None-1, адреса: 3. Ничего не передано.")))
        << host.Messages[0].toStdString();
    EXPECT_TRUE(host.Log.filter(QStringLiteral("Линия молчит")).isEmpty());
    // the first setting listened to for 6 s, each other before it left after one
    // exchange it makes no frame of, the master's own for 6 s (its addresses)
    EXPECT_LE(tookMs, 6000 + 8 * c.PeriodMs + 6000 + 1000);
}

INSTANTIATE_TEST_SUITE_P(Periods, DiscoverSecondMaster,
                         ::testing::Values(SecondMasterCase{1000, 0}, SecondMasterCase{2000, 0},
                                           SecondMasterCase{3000, 0}, SecondMasterCase{5000, 0},
                                           SecondMasterCase{3000, 1500}, SecondMasterCase{5000, 2500},
                                           SecondMasterCase{5000, 4990}));

TEST_F(DiscoverTest, OneRequestOfAMasterPollingEveryFiveSecondsIsEnoughToStaySilent)
{
    // nobody answers it: one frame in the first 6 s
    Detector(9, Factory, 9400009);
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{Factory, {12}, 5000, 0, 2});
    Begin();
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(Wire().Written().empty());
    EXPECT_EQ(probes, 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Frames, 1);
    EXPECT_EQ(other->Addresses, std::vector<int>{12});
    EXPECT_EQ(clock.NowMs(), 6000);
}

TEST_F(DiscoverTest, BytesThatNoSettingMakesAFrameOfAreNotProbedOverUnlessTheUserInsists)
{
    // a master at a speed outside the list: garbage at every setting
    const TLineSettings none14400{14400, 8, TParity::pNone, TStopBits::sbOne};
    Detector(9, Factory, 9400009);
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{none14400, {3}, 2000, 0, 2});
    TDiscoverOp& d = Begin();
    QStringList asked;
    d.InsistOnProbing = [&](const QString& heard) {
        asked << heard;
        return false;
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(Wire().Written().empty());
    EXPECT_EQ(probes, 0);
    EXPECT_FALSE(other);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("На линии слышны байты, но ни одного кадра Modbus ни при одной из настроек (принято байт: ")))
        << asked[0].toStdString();
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("Ничего не передано."))) << host.Messages[0].toStdString();
    EXPECT_FALSE(host.Messages[0].contains(QStringLiteral("Прибор не найден ни при одной из настроек линии.")));
    ExpectPortGivenBackAt(Factory);
}

TEST_F(DiscoverTest, BytesWithoutAFrameAreProbedOverWhenTheUserInsists)
{
    const TLineSettings none14400{14400, 8, TParity::pNone, TStopBits::sbOne};
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{none14400, {3}, 2000, 0, 2});
    Detector(9, Factory, 9400009);
    Begin(TDiscoverOptions{.Insist = true});
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Factory);
    EXPECT_EQ(probes, 9);
    EXPECT_TRUE(unexplained);
}

TEST_F(DiscoverTest, ASilentLineCostsTheListeningTimeOnce)
{
    Detector(5, At(9600, TParity::pEven), 9400005);
    Begin();
    ASSERT_TRUE(clock.RunUntil([this] { return !Wire().Written().empty(); }, 60'000));
    // the first probe goes out after the first setting's 6 s, not after one at each
    EXPECT_GE(clock.NowMs(), 6000);
    EXPECT_LT(clock.NowMs(), 6100);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(probes, 247 + 5);
    EXPECT_EQ(host.Log.filter(QStringLiteral("Линия молчит")).size(), 1);
    EXPECT_TRUE(host.Log.filter(QStringLiteral("Прослушивание: ")).isEmpty());  // the status line's alone
}

TEST_F(DiscoverTest, APortClosedAtSettingsItRefusesOpensAtTheFirstItTakesAndNamesEachRefusedOnce)
{
    // a pseudo-terminal: every parity refused, at the opening too
    ports.SetRefuseSettings(QStringLiteral("COM1"), [](const TLineSettings& s) {
        return s.Parity == TParity::pNone ? QString() : QStringLiteral("Порт не принимает настройку «чётность Even»");
    });
    port.SetActive(false);
    ASSERT_FALSE(port.SetActive(true));
    QString error;
    ASSERT_TRUE(OpenForSearch(port, &error)) << error.toStdString();
    EXPECT_EQ(port.Settings(), At(19200, TParity::pNone));
    const TLineSettings none4800 = At(4800, TParity::pNone);
    Detector(60, none4800, 9400060);
    Begin();
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, none4800);
    EXPECT_EQ(probes, 5 * 247 + 60);  // probes at 8N1 only
    for (const QByteArray& f : Wire().Written())
        EXPECT_EQ(static_cast<std::uint8_t>(f[1]), 3);
    EXPECT_EQ(notTried.size(), 8);  // the even-parity settings, each once
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].count(QStringLiteral("19200 / 8-Even-1")), 1) << host.Messages[0].toStdString();
}

TEST_F(DiscoverTest, APortThatOpensAtNoSettingKeepsItsOwnAndTellsItsError)
{
    ports.SetRefuseSettings(QStringLiteral("COM1"), [](const TLineSettings&) { return QStringLiteral("no"); });
    port.SetActive(false);
    QString error;
    EXPECT_FALSE(OpenForSearch(port, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Device \"COM1\" Open Error !!!"))) << error.toStdString();
    EXPECT_EQ(port.Settings(), Factory);
    EXPECT_FALSE(port.Active());
}

TEST_F(DiscoverTest, ASettingRefusedWithTwoWordingsIsNamedOnce)
{
    int asked = 0;
    Wire().RefuseSettings = [&asked](const TLineSettings& s) {
        if (s.Parity != TParity::pOdd)
            return QString();
        return QStringLiteral("отказ №%1").arg(++asked);  // worded anew each time
    };
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{TLineSettings{14400, 8, TParity::pNone, TStopBits::sbOne}, {3}, 500, 0, 2});
    Begin(TDiscoverOptions{.Insist = true, .LastAddress = 2});
    ASSERT_TRUE(RunToEnd());
    EXPECT_GE(asked, 16);  // each odd setting refused at the listening and at the probing
    EXPECT_EQ(notTried.size(), 8);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_EQ(host.Messages[0].count(QStringLiteral("1200 / 8-Odd-1")), 1) << host.Messages[0].toStdString();
}

TEST_F(DiscoverTest, AnotherMasterIsProbedOverOnlyWhenTheUserInsists)
{
    const TLineSettings none9600 = At(9600, TParity::pNone);
    Detector(3, none9600, 9400003);
    Detector(5, Factory, 9400005);  // found at the first setting probed
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{none9600, {3}, 1000, 0, 2});
    TDiscoverOp& d = Begin();
    int asked = 0;
    d.InsistOnProbing = [&](const QString& heard) {
        ++asked;
        EXPECT_EQ(heard, QStringLiteral("Линию опрашивает другой ведущий: 9600 / 8-None-1, адреса: 3"));
        return true;
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(probes, 5);
    EXPECT_FALSE(Wire().Written().empty());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, Factory);  // the detector's settings, not the other master's
    ExpectPortGivenBackAt(Factory);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->Line, none9600);
}

TEST_F(DiscoverTest, StopEndsWithinOneProbeAndGivesThePortBackAsItWas)
{
    Detector(200, At(1200, TParity::pOdd));
    Begin();
    // into the probes at 4800 even, the first setting whose probe takes over 40 ms of line time
    ASSERT_TRUE(clock.RunUntil([this] { return Wire().Settings().BaudRate == 4800; }, 600'000));
    clock.RunFor(1000);
    const std::size_t sent = Wire().Written().size();
    line.End(TLineEnd::Stopped);
    EXPECT_TRUE(line.Idle());  // at once: the probe on the line is taken back
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Why, TLineEnd::Stopped);
    ExpectPortGivenBackAt(Factory);
    clock.RunFor(5000);
    EXPECT_EQ(Wire().Written().size(), sent);  // nothing more went out
    EXPECT_EQ(master.RequestCount(), 0);
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].startsWith(QStringLiteral("Поиск настроек остановлен.")));
    EXPECT_TRUE(host.FoundList.empty());
}

TEST_F(DiscoverTest, StopWhileListeningGivesThePortBackToTheMaster)
{
    poller = std::make_unique<SimPoller>(clock, bus, SimPollerSpec{At(57600, TParity::pOdd), {1}, 300, 0, 2});
    Begin();
    clock.RunFor(3000);  // listening, a setting or two on
    ASSERT_NE(port.DataProcessor(), &master);
    line.End(TLineEnd::Stopped);
    EXPECT_TRUE(line.Idle());
    ExpectPortGivenBackAt(Factory);
    EXPECT_TRUE(Wire().Written().empty());
}

TEST_F(DiscoverTest, APortLostUnderItEndsItWithTheSettingsItStartedWith)
{
    Begin();
    ASSERT_TRUE(clock.RunUntil([this] { return op->Probes() > 300; }, 60'000));  // at 9600 even
    ports.Unplug(QStringLiteral("COM1"));
    line.End(TLineEnd::PortLost);  // as the window's port handler does
    EXPECT_TRUE(line.Idle());
    EXPECT_EQ(ends.back().Why, TLineEnd::PortLost);
    EXPECT_EQ(port.Settings(), Factory);
    EXPECT_EQ(port.DataProcessor(), &master);
    EXPECT_TRUE(host.Messages.isEmpty());  // told in the log, the port's own failure is the message
    EXPECT_FALSE(host.Log.filter(QStringLiteral("прерван")).isEmpty());
}

TEST_F(DiscoverTest, SettingsTheAdapterRefusesAreSkippedAndNamed)
{
    // a pseudo-terminal's way: any parity is refused
    Wire().RefuseSettings = [](const TLineSettings& s) {
        return s.Parity == TParity::pNone ? QString() : QStringLiteral("parity not supported");
    };
    ASSERT_TRUE(port.SetSettings(At(19200, TParity::pNone)));
    const TLineSettings none2400 = At(2400, TParity::pNone);
    Detector(60, none2400, 9400060);
    Begin();
    ASSERT_TRUE(RunToEnd());
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, none2400);
    ExpectPortGivenBackAt(none2400);
    // the 8 even-parity settings before it named, each once (odd ones come after the
    // find and are not reached); only settings without parity went out
    ASSERT_EQ(notTried.size(), 8);
    for (const QString& t : notTried) {
        EXPECT_TRUE(t.contains(QStringLiteral("-Even-1: parity not supported"))) << t.toStdString();
    }
    EXPECT_EQ(probes, 6 * 247 + 60);  // the six faster speeds without parity, then 2400 up to 60
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("Не опробованы: 19200 / 8-Even-1, 9600 / 8-Even-1")))
        << host.Messages[0].toStdString();
    EXPECT_EQ(host.Messages[0].count(QStringLiteral("parity not supported")), 1);
}

TEST_F(DiscoverTest, ARawNetworkPortWhoseServerSetsTheLineIsRefused)
{
    port.SetPort(QStringLiteral("tcp://127.0.0.1:4001"));
    const TLineSettings before = port.Settings();
    Begin();
    EXPECT_TRUE(line.Idle());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].Why, TLineEnd::Refused);
    EXPECT_EQ(host.Messages, QStringList{QStringLiteral("Поиск настроек невозможен: настройки линии этого порта задаёт сервер (tcp://).")});
    EXPECT_EQ(probes, 0);
    EXPECT_EQ(port.Settings(), before);
}

TEST_F(DiscoverTest, GoingOnAfterTheFirstFindProbesTheRestOfTheLineAtItsSettingsOnly)
{
    const TLineSettings even9600 = At(9600, TParity::pEven);
    Detector(2, even9600, 9400002);
    Detector(200, even9600, 9400200);
    Detector(100, At(4800, TParity::pEven), 9400100);  // a later setting: not tried
    TDiscoverOp& d = Begin();
    int asked = 0;
    d.GoOn = [&](const TDiscoverHit& h) {
        ++asked;
        EXPECT_EQ(h.Address, 2);
        return true;
    };
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[1].Address, 200);
    EXPECT_EQ(probes, 2 * 247);
    ExpectPortGivenBackAt(even9600);
    EXPECT_EQ(host.FoundList.size(), 2u);
}

TEST_F(DiscoverTest, AllTriesEverySettingAndPutsTheDetectorsAtTheFirstFoundInTheTree)
{
    const TLineSettings even38400 = At(38400, TParity::pEven);
    const TLineSettings odd1200 = At(1200, TParity::pOdd);
    Detector(5, even38400, 9400005);
    Detector(6, odd1200, 9400006);
    Begin(TDiscoverOptions{.All = true});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(probes, 24 * 247);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].Line, even38400);
    EXPECT_EQ(hits[1].Line, odd1200);
    ExpectPortGivenBackAt(even38400);
    EXPECT_EQ(host.FoundList, (std::vector<std::pair<int, std::int32_t>>{{5, 9400005}}));
    ASSERT_EQ(host.Messages.size(), 1u);
    EXPECT_TRUE(host.Messages[0].contains(QStringLiteral("#6 : 09400006 при 1200 / 8-Odd-1")));
}

// The allowance for the detector's turnaround decides whether a slow detector is heard.
struct TurnaroundCase {
    int TurnaroundMs;
    int AllowanceMs;
    bool Found;
};

class DiscoverTurnaround : public DiscoverTest, public ::testing::WithParamInterface<TurnaroundCase> {};

TEST_P(DiscoverTurnaround, ADetectorSlowerThanTheAllowanceIsNotTakenForOne)
{
    const TurnaroundCase c = GetParam();
    Detector(7, Factory).Faults.TurnaroundUs = c.TurnaroundMs * 1000;
    Begin(TDiscoverOptions{.AllowanceMs = c.AllowanceMs, .ListenMs = 0, .LastAddress = 10});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(found.has_value(), c.Found);
    EXPECT_EQ(port.Settings(), Factory);  // found there, or the settings it began with
}

INSTANTIATE_TEST_SUITE_P(Allowance, DiscoverTurnaround,
                         ::testing::Values(TurnaroundCase{3, 50, true}, TurnaroundCase{45, 50, true},
                                           TurnaroundCase{80, 50, false}, TurnaroundCase{80, 100, true}));

}  // namespace
}  // namespace sdv::test
