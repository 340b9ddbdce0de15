// sdvtool-cli's plan address on the simulated line on virtual time: three new detectors
// connected one at a time, each at the factory address and settings, each given the next
// planned address and line settings of a row without a serial number (of its model),
// read back there and tied to the row's tag in the journal; the detectors tied already
// are named and left alone, and nothing but register 0 reaches any of them.

#include "cli/CliCommands.h"
#include "cli/CliLink.h"
#include "cli/CliOptions.h"
#include "cli/CliPlan.h"
#include "link/Clock.h"
#include "operations/core/journal/SqlJournal.h"
#include "sim/SimBus.h"
#include "sim/SimLine.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

class CliPlanAddressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto journal = std::make_shared<TSqlJournal>();
        QString error;
        ASSERT_TRUE(journal->Open(dir.filePath(QStringLiteral("journal.sqlite")), &error)) << error.toStdString();
        journal_ = journal.get();
        SetProgramJournal(journal);
        QFile f(Plan());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("Позиция;Место;Адрес;Модель;Зав. номер;Скорость\r\n"
                               "ГЗ-0;щитовая;10;СДВ-11;09400299;\r\n"  // tied by its serial number
                               "ГЗ-1;насосная;11;СДВ-11;;\r\n"
                               "ГЗ-2;котельная;12;;;\r\n"
                               "ГЗ-3;склад;13;СДВ-12;;9600\r\n")
                    .toUtf8());
    }
    void TearDown() override { SetProgramJournal(nullptr); }

    QString Plan() const { return dir.filePath(QStringLiteral("plan.csv")); }

    struct TRun {
        int Code = -1;
        QStringList Out;
        QStringList Err;
    };
    TRun Address()
    {
        TRun run;
        const cli::TCliIo io{[&run](const QString& l) { run.Out << l; }, [&run](const QString& l) { run.Err << l; }, nullptr};
        cli::TCliOptions o;
        QString error;
        const QStringList args{"plan", "address", Plan(), "--yes", "--to", "20", "--port", "SIM"};
        EXPECT_TRUE(cli::ParseCliArguments(args, &o, &error) && cli::CheckCommandArguments(o, &error)) << error.toStdString();
        cli::TCliLink link(clock, ports.Factory());
        EXPECT_TRUE(link.Open(o.Port, &error)) << error.toStdString();
        run.Code = cli::RunPlanCommand(o, link, io);
        return run;
    }
    // What each detector was sent: (register, value) in order.
    static std::vector<std::pair<std::uint16_t, std::uint16_t>> Taken(const SimDetector& d)
    {
        return {d.Writes().begin(), d.Writes().end()};
    }
    QStringList Tied() const
    {
        QStringList out;
        for (const TTagTie& t : journal_->Ties({}).Ties)
            out << QStringLiteral("%1 #%2 0%3").arg(t.Tag).arg(t.Address).arg(t.Serial);
        out.sort();
        return out;
    }

    QTemporaryDir dir;
    VirtualClock clock;
    SimPorts ports{clock};
    SimBus& bus = ports.Add(QStringLiteral("SIM"));
    TSqlJournal* journal_ = nullptr;
};

using Writes = std::vector<std::pair<std::uint16_t, std::uint16_t>>;

TEST_F(CliPlanAddressTest, ThreeNewDetectorsOneAtATimeGetTheirPlannedAddressesAndTags)
{
    SimDetector& tiedAlready = bus.Add(SimDetectorSpec{.Address = 10, .Serial = 9400299});
    SimDetector& a = bus.Add(SimDetectorSpec{.Address = 1, .Serial = 9400201});
    TRun run = Address();
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_EQ(run.Out, (QStringList{"#1 : 09400201 (СДВ-11) → ГЗ-1 (#11): адрес 11, 19200, Чет, 1",
                                    "#10 : 09400299 (СДВ-11): уже ГЗ-0 (#10)"}))
        << run.Out.join('\n').toStdString();
    EXPECT_TRUE(run.Err.contains("ГЗ-1 (#11): 09400201 назначен адрес 11, прочитан там")) << run.Err.join('\n').toStdString();
    EXPECT_EQ(a.Address(), 11);
    EXPECT_EQ(Taken(a), (Writes{{0, 2917}}));  // address 11, 19200 8E1
    EXPECT_TRUE(Taken(tiedAlready).empty());
    EXPECT_EQ(Tied(), QStringList{"ГЗ-1 #11 09400201"});

    // the next one, of any model: ГЗ-2; ГЗ-1 is recognised by the journal's tie
    SimDetector& b = bus.Add(SimDetectorSpec{.Address = 1, .Serial = 9400202});
    run = Address();
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_TRUE(run.Out.contains("#11 : 09400201 (СДВ-11): уже ГЗ-1 (#11)")) << run.Out.join('\n').toStdString();
    EXPECT_EQ(b.Address(), 12);
    EXPECT_EQ(Taken(b), (Writes{{0, 3173}}));  // address 12
    EXPECT_EQ(Taken(a), (Writes{{0, 2917}}));

    // an СДВ-12 for ГЗ-3, at the row's 9600 baud: read back there, the port then back at 19200
    SimDetector& c = bus.Add(SimDetectorSpec{.Model = SimModel::Sdv12, .Address = 1, .Serial = 9500203});
    run = Address();
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_TRUE(run.Out.contains("#1 : 09500203 (СДВ-12) → ГЗ-3 (#13): адрес 13, 9600, Чет, 1")) << run.Out.join('\n').toStdString();
    EXPECT_TRUE(run.Err.contains("ГЗ-3 (#13): 09500203 назначен адрес 13, прочитан там")) << run.Err.join('\n').toStdString();
    EXPECT_EQ(c.Address(), 13);
    EXPECT_EQ(Taken(c), (Writes{{0, 3428}}));  // address 13, 9600 8E1
    EXPECT_EQ(Tied(), (QStringList{"ГЗ-1 #11 09400201", "ГЗ-2 #12 09400202", "ГЗ-3 #13 09500203"}));

    // nothing new: each named, nothing sent
    run = Address();
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("plan address: no new detector to address")) << run.Err.join('\n').toStdString();
    for (const SimDetector* d : {&a, &b, &c})
        EXPECT_EQ(Taken(*d).size(), 1u);
}

TEST_F(CliPlanAddressTest, ADetectorOfAModelNoFreeRowPlansIsLeftAsItIs)
{
    SimDetector& d = bus.Add(SimDetectorSpec{.Model = SimModel::Krt1, .Address = 1, .Serial = 0});
    const TRun run = Address();
    // ГЗ-2 names no model: the KRT-1 takes it
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_EQ(d.Address(), 12);
    SimDetector& e = bus.Add(SimDetectorSpec{.Model = SimModel::Sdv13, .Address = 1, .Serial = 0});
    const TRun second = Address();
    EXPECT_EQ(second.Code, 1);
    EXPECT_TRUE(second.Out.join('\n').contains("нет строки плана без заводского номера для СДВ-13")) << second.Out.join('\n').toStdString();
    EXPECT_EQ(e.Address(), 1);
    EXPECT_TRUE(Taken(e).empty());
}

TEST_F(CliPlanAddressTest, ADetectorAtOtherLineSettingsIsFoundByTheSearchForThem)
{
    SimDetector& d = bus.Add(SimDetectorSpec{.Address = 5, .Serial = 9400205, .Line = {9600, 8, TParity::pNone, TStopBits::sbOne}});
    const TRun run = Address();
    EXPECT_EQ(run.Code, 0) << run.Err.join('\n').toStdString();
    EXPECT_TRUE(run.Err.join('\n').contains("no detector answered at 19200 / 8-Even-1; the line's settings are searched for"))
        << run.Err.join('\n').toStdString();
    EXPECT_EQ(run.Out, QStringList{"#5 : 09400205 (СДВ-11) → ГЗ-1 (#11): адрес 11, 9600, Нет, 1"}) << run.Out.join('\n').toStdString();
    EXPECT_EQ(d.Address(), 11);
    EXPECT_EQ(Taken(d), (Writes{{0, 2884}}));  // address 11, its own 9600 8N1
    EXPECT_EQ(Tied(), QStringList{"ГЗ-1 #11 09400205"});
}

}  // namespace
}  // namespace sdv::test
