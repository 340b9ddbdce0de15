// The words the line's settings and watch's format are given in: each taken in any
// letter case and in its short form, "--opt value" and "--opt=value" alike, and a word
// it does not know refused with the words it takes.

#include "cli/CliOptions.h"

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// Runs the command line parser on argument lists, with no port and no program started, and
// compares what it makes of them with tables of cases. Lists that must parse go through Parsed,
// which hands back the filled options; lists that must fail go through Refusal, which hands back
// the error text. Both check the parser's verdict themselves, so a test compares just the value or
// the message. Each table's loop prints the arguments of a case that fails.
cli::TCliOptions Parsed(const QStringList& args)
{
    cli::TCliOptions options;
    QString error;
    EXPECT_TRUE(cli::ParseCliArguments(args, &options, &error)) << args.join(' ').toStdString() << ": "
                                                                 << error.toStdString();
    return options;
}

// The counterpart of Parsed. The verdict is checked with EXPECT_FALSE, since a gtest ASSERT cannot
// be used in a function that returns a value; a list wrongly accepted therefore fails here and the
// caller still compares its text.
QString Refusal(const QStringList& args)
{
    cli::TCliOptions options;
    QString error;
    EXPECT_FALSE(cli::ParseCliArguments(args, &options, &error)) << args.join(' ').toStdString();
    return error;
}

TEST(CliOptionValues, TheParityIsTakenInAnyCaseAndItsFirstLetter)
{
    const struct {
        QStringList args;
        TParity parity;
    } cases[] = {
        {{"read", "5", "--parity", "none"}, TParity::pNone}, {{"read", "5", "--parity", "N"}, TParity::pNone},
        {{"read", "5", "--parity=NONE"}, TParity::pNone},    {{"read", "5", "--parity", "odd"}, TParity::pOdd},
        {{"read", "5", "--parity", "o"}, TParity::pOdd},     {{"read", "5", "--parity=Odd"}, TParity::pOdd},
        {{"read", "5", "--parity", "even"}, TParity::pEven}, {{"read", "5", "--parity", "E"}, TParity::pEven},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parsed(c.args).Port.Line.Parity, c.parity) << c.args.join(' ').toStdString();
    // even unless given
    EXPECT_EQ(Parsed({"read", "5"}).Port.Line.Parity, TParity::pEven);
}

// The first case gives no option and so fixes the default, one stop bit.
TEST(CliOptionValues, StopBitsAreOneOneAndAHalfOrTwo)
{
    const struct {
        QStringList args;
        TStopBits stopBits;
    } cases[] = {
        {{"read", "5"}, TStopBits::sbOne},
        {{"read", "5", "--stop-bits", "1"}, TStopBits::sbOne},
        {{"read", "5", "--stop-bits", "1.5"}, TStopBits::sbOneAndHalf},
        {{"read", "5", "--stop-bits=2"}, TStopBits::sbTwo},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parsed(c.args).Port.Line.StopBits, c.stopBits) << c.args.join(' ').toStdString();
}

TEST(CliOptionValues, WatchsFormatIsTakenInAnyCase)
{
    const struct {
        QStringList args;
        cli::TWatchFormat format;
    } cases[] = {
        {{"watch", "5"}, cli::TWatchFormat::Tsv},
        {{"watch", "5", "--format", "TSV"}, cli::TWatchFormat::Tsv},
        {{"watch", "5", "--format", "csv"}, cli::TWatchFormat::Csv},
        {{"watch", "5", "--format=JsonL"}, cli::TWatchFormat::Jsonl},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Parsed(c.args).Format, c.format) << c.args.join(' ').toStdString();
}

// The message quotes the word as it was typed: "Space" and "XML" keep their capitals although
// known words match in any case. An empty value counts as given and is refused as "", while an
// option at the end of the list has no value at all and gets the other message. A comma in "1,5"
// is not read as a decimal point.
TEST(CliOptionValues, AWordNotKnownIsRefusedWithTheWordsTaken)
{
    const struct {
        QStringList args;
        QString says;
    } cases[] = {
        {{"read", "5", "--parity", "mark"}, "--parity: none, odd or even, not \"mark\""},
        {{"read", "5", "--parity=Space"}, "--parity: none, odd or even, not \"Space\""},
        {{"read", "5", "--parity", ""}, "--parity: none, odd or even, not \"\""},
        {{"read", "5", "--stop-bits", "3"}, "--stop-bits: 1, 1.5 or 2, not \"3\""},
        {{"read", "5", "--stop-bits", "1,5"}, "--stop-bits: 1, 1.5 or 2, not \"1,5\""},
        {{"watch", "5", "--format", "XML"}, "--format: tsv, csv or jsonl, not \"XML\""},
        {{"read", "5", "--parity"}, "option --parity needs a value"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.args), c.says) << c.args.join(' ').toStdString();
}

}  // namespace
}  // namespace sdv::test
