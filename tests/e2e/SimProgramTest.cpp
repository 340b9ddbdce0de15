// sdv-sim's logic without a terminal: detector descriptions in options and files,
// the program's arguments, the serial device that follows the line's settings, and
// the demo line's detectors. Virtual time throughout.

#include "device/Catalog.h"
#include "device/Device.h"
#include "device/RegisterMap.h"
#include "service/core/EventLog.h"
#include "support/FakeChannel.h"
#include "sim/DemoLine.h"
#include "sim/SimProgram.h"
#include "sim/SimProgramLine.h"
#include "support/Frames.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <set>

namespace sdv::test {
namespace {

// The returned detector lives in the bus, so the bus must outlive the reference. The parse is
// checked with EXPECT, since a gtest ASSERT only works in a function returning void; after a
// refused text the detector is still added from whatever the configuration holds, and the later
// checks of the test run as well.
SimDetector& MakeFromOption(SimBus& bus, const QString& text)
{
    SimDetectorConfig c;
    QString error;
    EXPECT_TRUE(ParseDetectorOption(text, &c, &error)) << error.toStdString();
    return AddConfiguredDetector(bus, c);
}

// The counterpart for texts that must be refused: a text taken by mistake fails here, and the
// message left empty then fails the caller's search for its reason too.
QString OptionError(const QString& text)
{
    SimDetectorConfig c;
    QString error;
    EXPECT_FALSE(ParseDetectorOption(text, &c, &error)) << text.toStdString();
    return error;
}

TEST(SimDescription, EveryKeyReachesTheDetector)
{
    SimBus bus;
    const SimDetector& d = MakeFromOption(
        bus, QStringLiteral("address=5,model=КРТ-1Д,serial=8500777,firmware=old,gas=H2S,unit=мг/м3,level=2.5,"
                            "range=500,t1=100,threshold2=300,magnet=250,hysteresis=15,zero-zone=7,temperature=-5.5,"
                            "state=relay1+relayd,fault=sensor,register=17:3,line=9600 8N2"));
    EXPECT_EQ(d.Address(), 5);
    EXPECT_EQ(d.Model(), SimModel::Krt1D);
    EXPECT_EQ(d.Serial(), 8500777u);
    EXPECT_EQ(d.Firmware(), SimModelOf(SimModel::Krt1D).FirmwareOld);
    EXPECT_TRUE(d.LegacyGasTable());
    EXPECT_EQ(d.Gas().Formula, u"H2S");
    EXPECT_EQ(d.Register(Reg::GasIndex), SimGasIndex::HydrogenSulfide);
    // Only the sensor fault is asked for by name. The SecondUnit bit shares this word and is
    // expected because the description picks мг/м3, so a choice of unit shows up in the fault
    // word.
    EXPECT_EQ(d.Register(Reg::FaultWord), FaultBit::SecondUnit | FaultBit::SensorMissing);
    // The mask 0xFF01 keeps the high byte and bit 0 and leaves bits 1 to 7 out of the comparison.
    // The description lists just the two relays under state; the Fault bit has to follow from
    // fault=sensor.
    EXPECT_EQ(d.Register(Reg::StateWord) & 0xFF01, StateBit::Fault | StateBit::Relay1Closed | StateBit::RelayDClosed);
    EXPECT_EQ(d.GasLevel(), 25);  // one decimal
    // From here to the zero zone the number written is the number in the register, 500 for
    // range=500, unlike the level above, where 2.5 became 25.
    EXPECT_EQ(d.Register(Reg::RangeHigh), 500);
    EXPECT_EQ(d.Register(Reg::Threshold1), 100);
    EXPECT_EQ(d.Register(Reg::Threshold2), 300);
    EXPECT_EQ(d.Register(Reg::MagnetConc), 250);
    EXPECT_EQ(d.Register(Reg::Hysteresis), 15);
    EXPECT_EQ(d.Register(Reg::ZeroZone), 7);
    // The register is unsigned and counts hundredths of a degree: -5.5 is stored as -550, which
    // reads as 64986 without the cast to a signed 16-bit value.
    EXPECT_EQ(static_cast<std::int16_t>(d.Register(Reg::Temperature)), -550);
    EXPECT_EQ(d.Register(Reg::Reserved17), 3);
    // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // commas of the initializer would otherwise split it into several macro arguments.
    EXPECT_EQ(d.Line(), (TLineSettings{9600, 8, TParity::pNone, TStopBits::sbTwo}));
}

TEST(SimDescription, EventLogAndToxicBlock)
{
    SimBus bus;
    // Both lists are separated by blanks. An event is a code, optionally with an argument after a
    // colon, decimal or hexadecimal: 8:25 gives code 8 with 25, and 20:0x45 gives 0x45. The toxic
    // values are positional, so these five fill the two words, the two values and the zero offset
    // in that order.
    const SimDetector& d = MakeFromOption(bus, QStringLiteral("events=1 4 8:25 20:0x45,toxic=7 8 1.5 2.5 -0.75"));
    ASSERT_EQ(d.EventLog().size(), 4);
    EXPECT_EQ(d.EventLog()[2].Code, 8);
    EXPECT_EQ(d.EventLog()[2].Argument, 25);
    EXPECT_EQ(d.EventLog()[3].Argument, 0x45);
    const TToxicParams& t = d.ToxicParams();
    EXPECT_EQ(t.ParamWord1, 7);
    EXPECT_EQ(t.ParamWord2, 8);
    // Exact comparison is sound for these floats because 1.5, 2.5 and -0.75 have exact binary
    // representations; a value such as 0.1 would need care with its type.
    EXPECT_EQ(t.Value1, 1.5f);
    EXPECT_EQ(t.Value2, 2.5f);
    EXPECT_EQ(t.ZeroOffset, -0.75f);
    // the values not given are the detector's own, and the block goes out sealed
    SimBus plain;
    // An empty description is valid and yields a detector with default values. It goes on a bus of
    // its own because neither description gives an address, so on one bus both would have the same
    // one.
    EXPECT_EQ(t.Table3, MakeFromOption(plain, QString()).ToxicParams().Table3);
    // The sum is computed again over the block as it stands, so a parser that changed the values
    // and left the old checksum would fail here.
    EXPECT_EQ(t.Checksum, ParamSum(t));

    // an empty list empties the log; none given keeps the detector's own
    EXPECT_TRUE(MakeFromOption(bus, QStringLiteral("address=2,events=")).EventLog().isEmpty());
    EXPECT_FALSE(MakeFromOption(bus, QStringLiteral("address=3")).EventLog().isEmpty());
}

TEST(SimDescription, FaultsOfTheLine)
{
    SimBus bus;
    // Times are written in milliseconds and kept in microseconds: slow=1500 becomes 1'500'000 and
    // turnaround=7 becomes 7000. In the exception list 8:4 maps 8 to code 4, and the bare 9 gets
    // the illegal-address code.
    const SimDetector& d =
        MakeFromOption(bus, QStringLiteral("silent,slow=1500,turnaround=7,noisy=00 ff,badcrc,chunks=3,exception=8:4 9"));
    EXPECT_TRUE(d.Faults.Silent);
    EXPECT_EQ(d.Faults.DelayUs, 1'500'000);
    EXPECT_EQ(d.Faults.TurnaroundUs, 7000);
    // The length is passed explicitly because the first noise byte is zero; taken as a C string,
    // the literal would end before its first byte.
    EXPECT_EQ(d.Faults.Noise, QByteArray("\x00\xFF", 2));
    EXPECT_TRUE(d.Faults.BadCrc);
    EXPECT_EQ(d.Faults.Chunks, 3);
    EXPECT_EQ(d.Faults.Exceptions, (std::map<std::uint16_t, std::uint8_t>{{8, 4}, {9, SimException::IllegalAddress}}));

    // A flag can be switched off with either no or off, and noisy without bytes still has to
    // produce some noise of its own.
    const SimDetector& quiet = MakeFromOption(bus, QStringLiteral("address=2,silent=no,noisy,badcrc=off"));
    EXPECT_FALSE(quiet.Faults.Silent);
    EXPECT_FALSE(quiet.Faults.Noise.isEmpty());
    EXPECT_FALSE(quiet.Faults.BadCrc);
}

TEST(SimDescription, CurrentOutputModeHoldsItsLevel)
{
    SimBus bus;
    // The loop current is in hundredths of a milliampere. The current state without a level holds
    // 4 mA, which is 400; held=20 gives 2000 and must set the CurrentSetup bit by itself, as the
    // second description names no state.
    const SimDetector& held4 = MakeFromOption(bus, QStringLiteral("address=1,state=current"));
    EXPECT_EQ(held4.Register(Reg::LoopCurrent), 400);
    const SimDetector& held20 = MakeFromOption(bus, QStringLiteral("address=2,held=20"));
    EXPECT_TRUE(held20.Register(Reg::StateWord) & StateBit::CurrentSetup);
    EXPECT_EQ(held20.Register(Reg::LoopCurrent), 2000);
}

TEST(SimDescription, ModelsByAnySpelling)
{
    // Alphabet, letter case and the separator must not matter: a hyphen, a blank or nothing
    // between letters and digits all lead to the same model. An unknown number such as 14 must
    // give an empty result and not the nearest model.
    for (const char* name : {"СДВ-11", "SDV-11", "sdv11", "Sdv 11"})
        EXPECT_EQ(SimModelByName(QString::fromUtf8(name)), SimModel::Sdv11) << name;
    EXPECT_EQ(SimModelByName(QStringLiteral("KRT-1D")), SimModel::Krt1D);
    EXPECT_EQ(SimModelByName(QStringLiteral("крт-1д")), SimModel::Krt1D);
    EXPECT_EQ(SimModelByName(QStringLiteral("krt1")), SimModel::Krt1);
    EXPECT_EQ(SimModelByName(QStringLiteral("СДВ-10")), SimModel::Sdv10);
    EXPECT_FALSE(SimModelByName(QStringLiteral("СДВ-14")));
}

// One row of the refusal table. Both texts are UTF-8, since some rows hold Russian model and unit
// names, and they have to be converted with fromUtf8 before use.
struct BadOption {
    const char* Text;
    const char* Says;  // a piece of the message
};
// gtest finds this function through the namespace of the type and prints the option text for a
// failing row; without it the report would show the raw bytes of two pointers.
void PrintTo(const BadOption& c, std::ostream* os) { *os << c.Text; }

class BadOptionTest : public ::testing::TestWithParam<BadOption> {};

TEST_P(BadOptionTest, IsRefusedWithItsReason)
{
    const QString error = OptionError(QString::fromUtf8(GetParam().Text));
    // Only a piece of the message is compared, so its wording can change around that piece. That
    // the text is refused at all has been checked inside OptionError.
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().Says))) << error.toStdString();
}

// Several rows sit just past a limit: 0 and 248 around the addresses 1 to 247, 20 toxic values
// where 19 fit, 0 chunks where 1 is the least. Others are refused only in combination: мг/м3 is a
// known unit, but not one of gas 1, and row 70 is missing only from the older table.
INSTANTIATE_TEST_SUITE_P(
    Table, BadOptionTest,
    ::testing::Values(BadOption{"address=0", "from 1 to 247"}, BadOption{"address=248", "from 1 to 247"},
                      BadOption{"address=five", "not a whole number"}, BadOption{"model=СДВ-99", "СДВ-99"},
                      BadOption{"gas=90", "outside the gas table"}, BadOption{"gas=XYZ", "no gas of the current"},
                      // the 64-row table of older firmware has no row 70
                      BadOption{"firmware=old,gas=70", "gas row"},
                      BadOption{"model=СДВ-10,serial=9400001", "not a serial number of the СДВ-10"},
                      BadOption{"line=9600 7N1", "8 data bits"}, BadOption{"line=14400", "baud rates"},
                      BadOption{"line=fast", "19200 8E1"}, BadOption{"held=5", "1, 4 or 20"},
                      BadOption{"events=1:300", "event argument"}, BadOption{"events=1:2:3", "not an event code or CODE:ARGUMENT"},
                      BadOption{"noisy=GG", "not a byte"}, BadOption{"bogus=1", "unknown key \"bogus\""},
                      BadOption{"gas=1,unit=мг/м3", "not a unit of Метан"}, BadOption{"level=abc", "not a concentration"},
                      BadOption{"state=flying", "unknown bit \"flying\""}, BadOption{"silent=maybe", "yes or no"},
                      BadOption{"toxic=1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20", "19 values"},
                      BadOption{"toxic=-1", "16-bit whole number"}, BadOption{"chunks=0", "from 1 to 64"}));

TEST(SimDetectorFile, SectionsCommentsAndFlags)
{
    // The text mixes what editors leave behind: a byte order mark, CRLF and LF line ends, and a
    // section name in another case. If the mark were not skipped, the first line would no longer
    // begin with the comment sign and would count as text before the first section, which is an
    // error.
    const QByteArray file = "\xEF\xBB\xBF# a line of two\r\n"
                            "[detector]\r\n"
                            "address = 3      # after a blank: a comment\r\n"
                            "model = СДВ-13\r\n"
                            "gas = O2\r\n"
                            "\r\n"
                            "; another comment\r\n"
                            "[Detector]\n"
                            "address=4\n"
                            "silent\n"
                            "noisy = 0A   # one byte\n";
    std::vector<SimDetectorConfig> out;
    QString error;
    ASSERT_TRUE(ParseDetectorFile(file, QStringLiteral("line.ini"), &out, &error)) << error.toStdString();
    // Fatal, because the two elements are indexed below; two section headers must give exactly two
    // configurations, with the blank and comment lines adding none.
    ASSERT_EQ(out.size(), 2u);
    SimBus bus;
    const SimDetector& a = AddConfiguredDetector(bus, out[0]);
    const SimDetector& b = AddConfiguredDetector(bus, out[1]);
    EXPECT_EQ(a.Address(), 3);
    EXPECT_EQ(a.Model(), SimModel::Sdv13);
    EXPECT_EQ(a.Register(Reg::GasIndex), OxygenRow);
    EXPECT_EQ(b.Address(), 4);
    EXPECT_TRUE(b.Faults.Silent);
    EXPECT_EQ(b.Faults.Noise, QByteArray("\x0A", 1));
}

TEST(SimDetectorFile, ErrorsNameTheFileAndLine)
{
    struct Case {
        QByteArray Text;
        QString Says;
    };
    const Case cases[] = {
        {"[detector]\naddress=1\ncolour=red\n", QStringLiteral("line.ini:3: unknown key \"colour\"")},
        {"address=1\n", QStringLiteral("line.ini:1: \"address=1\" stands before the first [detector] line")},
        {"# nothing\n", QStringLiteral("line.ini: no [detector] in the file")},
        {"[detector]\n[line]\n", QStringLiteral("line.ini:2: \"[line]\": the file knows only [detector] sections")},
        {"[detector]\nmodel=СДВ-10\nserial=9400001\n[detector]\n", QStringLiteral("line.ini:4: the detector of line 1")},
    };
    for (const Case& c : cases) {
        std::vector<SimDetectorConfig> out;
        QString error;
        EXPECT_FALSE(ParseDetectorFile(c.Text, QStringLiteral("line.ini"), &out, &error)) << c.Text.toStdString();
        // The message must begin with the file and line, so a prefix is compared here. The output
        // has to stay empty on failure, so that a caller cannot serve part of a faulty file.
        EXPECT_TRUE(error.startsWith(c.Says)) << error.toStdString();
        EXPECT_TRUE(out.empty());
    }
}

TEST(SimDetectorFile, TheExampleFileMakesItsLine)
{
    // The path is built from the source directory known at compile time, so the test needs the
    // source tree when it runs. The checks are tied to the contents of the example: nine
    // detectors, with particular values at addresses 3 and 8. Editing the file may mean editing
    // them.
    const QString path = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/line.ini");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<SimDetectorConfig> out;
    QString error;
    ASSERT_TRUE(ParseDetectorFile(f.readAll(), path, &out, &error)) << error.toStdString();
    SimBus bus;
    for (const SimDetectorConfig& c : out)
        AddConfiguredDetector(bus, c);
    EXPECT_EQ(bus.Detectors().size(), 9u);
    EXPECT_EQ(bus.At(3)->ToxicParams().ParamWord1, 258);
    EXPECT_EQ(bus.At(8)->GasSchedule.Sensitivity, 0.7);
}

TEST(SimProgramArguments, OptionsFilesAndTheirErrors)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("line.ini"));
    {
        // The inner block closes the file before the parser opens it by name; without that, the
        // buffered text might not be on disk yet.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[detector]\naddress=7\n[detector]\naddress=8\nmodel=KRT-1\n");
    }

    SimProgramOptions o;
    QString error;
    ASSERT_TRUE(ParseSimProgramArguments({QStringLiteral("-d"), QStringLiteral("address=5"), QStringLiteral("--file"),
                                          file, QStringLiteral("--line=9600 8N1"), QStringLiteral("-p"),
                                          QStringLiteral("/dev/ttyUSB1"), QStringLiteral("--link"),
                                          QStringLiteral("line-link"), QStringLiteral("-v"), QStringLiteral("--no-drift")},
                                         &o, &error))
        << error.toStdString();
    // Detectors are collected in the order of the arguments: first the one from -d, then the two
    // of the file, which puts the KRT-1 at index 2.
    ASSERT_EQ(o.Detectors.size(), 3u);
    EXPECT_EQ(o.Detectors[0].Spec.Address, 5);
    EXPECT_EQ(o.Detectors[2].Spec.Model, SimModel::Krt1);
    EXPECT_EQ(o.Line, (TLineSettings{9600, 8, TParity::pNone, TStopBits::sbOne}));
    EXPECT_EQ(o.Device, QStringLiteral("/dev/ttyUSB1"));
    EXPECT_EQ(o.LinkPath, QStringLiteral("line-link"));
    EXPECT_TRUE(o.Verbose);
    EXPECT_FALSE(o.Drift);
    EXPECT_FALSE(o.Demo);

    SimProgramOptions none;
    ASSERT_TRUE(ParseSimProgramArguments({}, &none, &error));
    EXPECT_TRUE(none.Demo) << "without detectors the demo line is served";

    // Each message has to name what was wrong: the option itself, or for a bad value the option
    // with its text. Short options are reported by their long name once the value is at fault, as
    // -d becomes --detector for address 300.
    const std::pair<QStringList, QString> bad[] = {
        {{QStringLiteral("--line"), QStringLiteral("9600 8X1")}, QStringLiteral("line settings")},
        {{QStringLiteral("--frobnicate")}, QStringLiteral("unknown option \"--frobnicate\"")},
        {{QStringLiteral("-d")}, QStringLiteral("-d needs a value")},
        {{QStringLiteral("--demo=yes")}, QStringLiteral("--demo takes no value")},
        {{QStringLiteral("-d"), QStringLiteral("address=300")}, QStringLiteral("--detector \"address=300\": address")},
        {{QStringLiteral("-f"), dir.filePath(QStringLiteral("missing.ini"))}, QStringLiteral("missing.ini")},
    };
    for (const auto& [args, says] : bad) {
        SimProgramOptions x;
        EXPECT_FALSE(ParseSimProgramArguments(args, &x, &error)) << args.join(u' ').toStdString();
        EXPECT_TRUE(error.contains(says)) << error.toStdString();
    }
}

// The options the help lists are the options read: each by its long and short
// name, a value given next or after "=" (long names only), a flag refusing one.
TEST(SimProgramArguments, EveryOptionTheHelpListsIsReadWithItsValueInlineOrNext)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("line.ini"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[detector]\naddress=7\n");
    }
    // A good value for each kind of value the help names.
    const std::map<QString, QString> goodValue = {
        {QStringLiteral("SPEC"), QStringLiteral("address=5")},
        {QStringLiteral("FILE"), file},
        {QStringLiteral("DEVICE"), QStringLiteral("/dev/ttyUSB1")},
        {QStringLiteral("SETTINGS"), QStringLiteral("9600 8N1")},
        {QStringLiteral("SETTINGS:ADDRESSES[:PERIOD_MS]"), QStringLiteral("9600 8N1:1,2:250")},
        {QStringLiteral("PATH"), QStringLiteral("line-link")},
    };

    // "  -d, --detector SPEC   ..." and "      --demo            ..." in the list of options
    static const QRegularExpression optionLine(
        QStringLiteral("^  (?:(-[a-z]), |    )(--[a-z-]+)(?: ([A-Z][A-Z:_\\[\\]]*))?"));
    const QString help = SimProgramHelp();
    // The list is cut out between its heading and the first blank line. A line of it that does not
    // match the pattern, such as a continued description, is skipped in the loop.
    const QString options = help.section(QStringLiteral("Options:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    QStringList seen;
    for (const QString& line : options.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = optionLine.match(line);
        if (!m.hasMatch())
            continue;
        const QString shortName = m.captured(1);
        const QString longName = m.captured(2);
        const QString kind = m.captured(3);
        seen << longName;
        QStringList names{longName};
        if (!shortName.isEmpty())
            names << shortName;
        SCOPED_TRACE(longName.toStdString());
        QString error;
        if (kind.isEmpty()) {
            for (const QString& name : names) {
                SimProgramOptions o;
                EXPECT_TRUE(ParseSimProgramArguments({name}, &o, &error)) << error.toStdString();
            }
            SimProgramOptions o;
            EXPECT_FALSE(ParseSimProgramArguments({longName + QStringLiteral("=yes")}, &o, &error));
            EXPECT_EQ(error.toStdString(), longName.toStdString() + " takes no value");
            if (!shortName.isEmpty()) {
                // Only long names are split at the equals sign. A short name with one attached is
                // looked up whole, so it fails as an unknown option and not as a flag that was
                // given a value.
                EXPECT_FALSE(ParseSimProgramArguments({shortName + QStringLiteral("=yes")}, &o, &error));
                EXPECT_EQ(error.toStdString(), "unknown option \"" + shortName.toStdString() + "=yes\" (see --help)");
            }
            continue;
        }
        // An option with a new kind of value stops the test here until a good sample for that kind
        // is added to the map.
        ASSERT_EQ(goodValue.count(kind), 1u) << kind.toStdString();
        const QString value = goodValue.at(kind);
        for (const QString& name : names) {
            SimProgramOptions o;
            EXPECT_TRUE(ParseSimProgramArguments({name, value}, &o, &error)) << error.toStdString();
            // With the name as the last argument there is nothing to take as its value. The
            // message repeats the name as it was typed, short or long.
            EXPECT_FALSE(ParseSimProgramArguments({name}, &o, &error));
            EXPECT_EQ(error.toStdString(), name.toStdString() + " needs a value (see --help)");
        }
        SimProgramOptions o;
        EXPECT_TRUE(ParseSimProgramArguments({longName + QLatin1Char('=') + value}, &o, &error)) << error.toStdString();
    }
    // The fixed list also guards the loop: if the heading or the layout of the help changed and
    // nothing matched, no option would be tried and the loop alone would pass. A new option must
    // be added here, in the order of the help.
    EXPECT_EQ(seen.join(u' ').toStdString(),
              "--detector --file --demo --no-drift --port --line --other-master --link --verbose --list-gases --help");

    // What each sets, given inline.
    SimProgramOptions o;
    QString error;
    // Only the first equals sign separates name and value, so --detector=address=9 passes on
    // address=9. The other master's value has three parts between colons: settings, addresses 1
    // and 2, and a period of 250 ms.
    ASSERT_TRUE(ParseSimProgramArguments({QStringLiteral("--port=tcp://127.0.0.1:0"),
                                          QStringLiteral("--other-master=9600 8N1:1,2:250"),
                                          QStringLiteral("--detector=address=9"), QStringLiteral("--list-gases"),
                                          QStringLiteral("--help"), QStringLiteral("--demo")},
                                         &o, &error))
        << error.toStdString();
    EXPECT_EQ(o.Device, QStringLiteral("tcp://127.0.0.1:0"));
    ASSERT_TRUE(o.OtherMaster.has_value());
    EXPECT_EQ(o.OtherMaster->Line, (TLineSettings{9600, 8, TParity::pNone, TStopBits::sbOne}));
    EXPECT_EQ(o.OtherMaster->Addresses, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(o.OtherMaster->PeriodMs, 250);
    ASSERT_EQ(o.Detectors.size(), 1u);
    EXPECT_EQ(o.Detectors[0].Spec.Address, 9);
    // Detectors from options are numbered from 1 in the text that tells where they came from.
    EXPECT_EQ(o.Detectors[0].Origin, QStringLiteral("--detector 1"));
    EXPECT_TRUE(o.ListGases);
    EXPECT_TRUE(o.Help);
    // Naming the demo line explicitly keeps it on even with a detector given, whereas in the test
    // above detectors without the flag left it off.
    EXPECT_TRUE(o.Demo);
}

TEST(SimProgramArguments, HelpNamesEveryKeyTheDescriptionsTake)
{
    const QString help = SimProgramHelp();
    for (const char* key : {"address=", "model=", "serial=", "firmware=", "gas=", "unit=", "level=", "temperature=",
                            "range=", "threshold1=", "threshold2=", "magnet=", "hysteresis=", "zerozone=", "register=",
                            "line=", "state=", "fault=", "held=", "events=", "toxic=", "silent", "slow=",
                            "turnaround=", "noisy", "badcrc", "chunks=", "exception="}) {
        EXPECT_TRUE(help.contains(QString::fromLatin1(key))) << key;
        // and every key the help names is one the descriptions take
        SimDetectorConfig c;
        QString error;
        const QString k = QString::fromLatin1(key).remove(QLatin1Char('='));
        // The return value is ignored on purpose: 1 need not be a good value for each key, and a
        // complaint about the value still proves that the key is known.
        ApplyDetectorKey(&c, k, QStringLiteral("1"), &error);
        EXPECT_FALSE(error.contains(QStringLiteral("unknown key"))) << key;
    }
}

// ---------------------------------------------------------------- the serial device

class SimSerialLineTest : public ::testing::Test {
protected:
    SimSerialLineTest()
    {
        SimDetectorSpec spec;
        spec.Address = 5;
        detector = &bus.Add(spec);
        // The handler is in place before the device is opened, yet the tests expect to find only
        // later switches in the list, so opening at the first settings must not be reported as a
        // change.
        line.OnSettingsChanged = [this](const QString& text) { changes << text; };
        QString error;
        EXPECT_TRUE(line.Open(QStringLiteral("/dev/ttyUSB1"), L19200E1, &error)) << error.toStdString();
    }

    // The master sends a frame at the settings the device runs at; time runs on.
    QByteArray Exchange(const QByteArray& request, int ms = 100)
    {
        // Earlier output is dropped so that the result holds the answer to this request alone. The
        // pieces are joined because a reply may be written in several parts. The virtual time has
        // to cover the reply and any switch of settings after it.
        port.written.clear();
        port.Arrive(request);
        clock.RunFor(ms);
        QByteArray out;
        for (const QByteArray& b : port.written)
            out += b;
        return out;
    }

    // The order of these members matters: the line is built from the clock, the bus and the port,
    // so they must be declared before it, and they are destroyed after it.
    VirtualClock clock;
    FakePort port{clock};
    SimBus bus;
    SimDetector* detector = nullptr;
    SimSerialLine line{clock, bus, port.Factory()(QStringLiteral("/dev/ttyUSB1"))};
    QStringList changes;
};

TEST_F(SimSerialLineTest, AnswersAndFollowsTheSettingsItsDetectorIsGiven)
{
    EXPECT_EQ(port.applied, L19200E1);
    const QByteArray reply = Exchange(ReadRequest(5, 0, 19));
    // A Modbus reply to a read of 19 registers has 43 bytes: address, function and byte count, 38
    // bytes of data and 2 of CRC. The check is fatal because a register is picked out of the reply
    // next.
    ASSERT_EQ(reply.size(), 43);
    EXPECT_EQ(ReplyRegister(reply, Reg::LineSettings), detector->Register(Reg::LineSettings));

    // 9600 8N1: the echo still goes out at 19200, then the device switches.
    const std::uint16_t word = SimLineRegister(5, L9600N1);
    EXPECT_EQ(Exchange(WriteRequest(5, 0, word)), WriteRequest(5, 0, word));
    EXPECT_EQ(port.applied, L9600N1);
    EXPECT_EQ(line.Settings(), L9600N1);
    EXPECT_EQ(changes, QStringList{QStringLiteral("the device runs at 9600 8N1 now")});
    EXPECT_EQ(Exchange(ReadRequest(5, 0, 19)).size(), 43);

}

TEST_F(SimSerialLineTest, FollowsTheServiceModeAndBack)
{
    // A Modbus write is confirmed by an echo of the request, hence the same frame on both sides.
    // Entering the service mode then moves the device to 9600 8N1, and the text command that ends
    // it restores the detector's own 19200 8E1, which gives two reported changes.
    EXPECT_EQ(Exchange(WriteRequest(5, Reg::Command, ServiceModeCommand)),
              WriteRequest(5, Reg::Command, ServiceModeCommand));
    EXPECT_TRUE(detector->InServiceMode());
    EXPECT_EQ(line.Settings(), L9600N1);
    EXPECT_EQ(Exchange("MODBUS\r"), SimDetector::ModbusReturnReply());
    EXPECT_FALSE(detector->InServiceMode());
    EXPECT_EQ(line.Settings(), L19200E1);
    EXPECT_EQ(changes, (QStringList{QStringLiteral("the device runs at 9600 8N1 now"),
                                    QStringLiteral("the device runs at 19200 8E1 now")}));
    EXPECT_EQ(Exchange(ReadRequest(5, 0, 19)).size(), 43);
}

TEST_F(SimSerialLineTest, RefusedSettingsAndAVanishedDeviceAreReported)
{
    // The fake port takes an empty string as consent and any other text as the reason for a
    // refusal. After a refusal the line must keep reporting 19200 8E1, the settings still in
    // force.
    port.refuse = [](const TLineSettings& s) { return s.BaudRate == 9600 ? QStringLiteral("no 9600 here") : QString(); };
    const std::uint16_t word = SimLineRegister(5, L9600N1);
    Exchange(WriteRequest(5, 0, word));
    EXPECT_EQ(line.Settings(), L19200E1);
    EXPECT_EQ(changes, QStringList{QStringLiteral("the device refused 9600 8N1: no 9600 here")});

    QStringList failures;
    line.OnFailure = [&](const QString& reason) { failures << reason; };
    port.Fail(QStringLiteral("gone"));
    EXPECT_EQ(failures, QStringList{QStringLiteral("gone")});
    EXPECT_FALSE(line.IsOpen());
}

// ---------------------------------------------------------------- the demo line

TEST(DemoLineDetectors, EveryKindANewcomerNeeds)
{
    SimBus bus;
    AddDemoDetectors(bus);
    std::set<int> families;
    int inFault = 0, older = 0, currentSetup = 0, toxicThroughService = 0;
    std::set<int> addresses;
    for (const auto& d : bus.Detectors()) {
        families.insert(d->Family());
        addresses.insert(d->Address());
        SimModel bySerial{};
        ASSERT_TRUE(SimModelOfSerial(static_cast<std::int32_t>(d->Serial()), &bySerial));
        EXPECT_EQ(bySerial, d->Model()) << "the tree sorts by serial number";
        inFault += (d->Register(Reg::StateWord) & StateBit::Fault) != 0;
        // The СДВ-10 is left out of this count, so that it cannot meet the requirement alone: a
        // detector of another model with the older gas table has to be there.
        older += d->LegacyGasTable() && d->Model() != SimModel::Sdv10;
        currentSetup += (d->Register(Reg::StateWord) & StateBit::CurrentSetup) != 0;
        // the program zeroes these through the service mode
        toxicThroughService += d->Gas().SensorKind != 0 && d->Gas().Unit1 == UnitCode::Ppm
                               && IsVersionOlder(static_cast<std::uint32_t>(d->Family()), d->Firmware(), 670, 820);
        EXPECT_LE(d->Address(), DemoAddress::Last);
    }
    EXPECT_EQ(families, (std::set<int>{0, 1, 2, 3}));
    const auto longest = std::max_element(bus.Detectors().cbegin(), bus.Detectors().cend(), [](const auto& a, const auto& b) {
        return a->EventLog().size() < b->EventLog().size();
    });
    // The log must be longer than one block, so that downloading it from the demo line needs at
    // least a second one.
    EXPECT_GT((*longest)->EventLog().size(), LogRecordsPerBlock) << "one log fills more than a block";
    // A set drops duplicates, so equal sizes mean that no two detectors share an address.
    EXPECT_EQ(addresses.size(), bus.Detectors().size()) << "one detector an address";
    EXPECT_EQ(inFault, 1);
    EXPECT_GE(older, 1);
    EXPECT_EQ(currentSetup, 1);
    EXPECT_GE(toxicThroughService, 1);
}

TEST(DemoLineDetectors, GasWandersWithinBoundsAndNotAtAFaultyDetector)
{
    VirtualClock clock;
    SimBus bus;
    AddDemoDetectors(bus);
    std::vector<std::uint16_t> start;
    for (const auto& d : bus.Detectors())
        start.push_back(d->GasLevel());
    SimGasDrift drift(clock, bus);
    drift.SetEnabled(true);
    std::vector<std::set<std::uint16_t>> seen(bus.Detectors().size());
    for (int step = 0; step < 2000; ++step) {
        clock.RunFor(SimGasDrift::StepMs);
        for (std::size_t i = 0; i < bus.Detectors().size(); ++i) {
            const SimDetector& d = *bus.Detectors()[i];
            seen[i].insert(d.GasLevel());
            // The allowed distance is a 25th of the starting level, but at least 2: a start of 100
            // may move by 4, while a start of 30 gives 1 and is raised to 2. It is measured from
            // the start and not from the previous step, so slow creeping fails as well.
            const int bound = std::max(2, start[i] / 25);
            ASSERT_LE(std::abs(d.GasLevel() - start[i]), bound) << "detector #" << int(d.Address());
        }
    }
    // After 2000 steps a single timer is pending, so each step replaces its predecessor and timers
    // do not pile up.
    EXPECT_EQ(clock.Pending(), 1u);
    for (std::size_t i = 0; i < bus.Detectors().size(); ++i) {
        const bool fault = bus.Detectors()[i]->Register(Reg::StateWord) & StateBit::Fault;
        // This works both ways: a detector in fault must have kept one level through all steps,
        // and one without a fault must have shown at least two.
        EXPECT_EQ(seen[i].size() == 1, fault) << "detector #" << int(bus.Detectors()[i]->Address());
    }
}

TEST(DemoLineDetectors, TheDemoPortOpensTheLineAndOtherNamesGoToTheSerialPorts)
{
    VirtualClock clock;
    DemoLine demo(clock);
    QStringList asked;
    // The wrapped factory records the names passed on to it and returns null, which the demo
    // factory has to hand back unchanged for a port that is not its own.
    const ChannelFactory factory = demo.Factory([&](const QString& name) -> std::unique_ptr<IByteChannel> {
        asked << name;
        return nullptr;
    });
    EXPECT_EQ(factory(QStringLiteral("/dev/ttyUSB0")), nullptr);
    EXPECT_EQ(asked, QStringList{QStringLiteral("/dev/ttyUSB0")});

    std::unique_ptr<IByteChannel> channel = factory(DemoPortName);
    ASSERT_NE(channel, nullptr);
    QString error;
    ASSERT_TRUE(channel->Open(DemoPortName, TLineSettings{}, &error)) << error.toStdString();
    EXPECT_EQ(demo.OpenLine(), channel.get());
    channel->Write(ReadRequest(DemoAddress::Methane, 1, 2));
    clock.RunFor(100);
    // Two registers make a reply of 9 bytes: 3 in front, 4 of data and 2 of CRC. It arrives only
    // because virtual time was run after the write.
    EXPECT_EQ(channel->BytesAvailable(), 9);
    EXPECT_EQ(DemoLine::PortEntries(), (QList<QPair<QString, QString>>{{QStringLiteral("Демонстрационная линия"), DemoPortName}}));
}

}  // namespace
}  // namespace sdv::test
