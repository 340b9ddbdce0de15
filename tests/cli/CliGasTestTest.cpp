// sdvtool-cli test against sdv-sim, end to end: a detector given test gas a few
// seconds after the simulator starts, the steps printed as they come, the result and
// "Годен" with exit status 0; a detector that does not respond, "Не годен" with exit
// status 1 and the readings as JSON lines; each test recorded in the journal with
// its measurement and its curve; the options checked before the line is opened.

#include "CliFixture.h"

#include "operations/core/journal/SqlJournal.h"
#include "support/CiSkip.h"
#include "support/JournalReads.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// Runs the program's `test` command while the simulator applies gas on a schedule, then holds what
// was printed against what was stored: the journal record and, for the passing run, the output of
// the `journal` command. StartSim() has to come first, since it sets the path that Test() hands to
// the program as its port. The fixture is built anew for each test, so the journal in its
// temporary directory starts empty and exactly one record can be expected after one run. The
// option cases at the end need neither fixture nor simulator.
class CliGasTest : public ::testing::Test {
protected:
    // A line of its own: the gas's schedule runs on the simulator's clock from its start.
    void StartSim(const QString& detector)
    {
        sim = std::make_unique<SimProcess>(clock);
        path = sim->Start({QStringLiteral("--no-drift"), QStringLiteral("-d"), detector});
        // Leaving this helper does not leave the test body that called it, so the tests look at
        // path again before they go on.
        if (path.isEmpty())
            SDV_SKIP_OR_FAIL("sdv-sim did not start: " << sim->Errors().toStdString());
    }
    CliRun Test(const QStringList& args, int limitMs)
    {
        // RunCliProgram() puts a journal shared by the whole test run into the environment; the
        // explicit --journal sends the record to this fixture's own file, where Records() looks
        // for it.
        return RunCliProgram(QStringList{QStringLiteral("test")} + args
                                 + QStringList{QStringLiteral("--port"), path, QStringLiteral("--parity"),
                                               QStringLiteral("none"), QStringLiteral("--journal"), Journal()},
                             limitMs);
    }
    QString Journal() const { return dir.filePath(QStringLiteral("journal.sqlite")); }
    std::vector<TJournalRecord> Records() const
    {
        // A journal that does not open gives an empty list, which the tests catch by asserting the
        // size before they index it.
        TSqlJournal j;
        if (!j.Open(Journal(), nullptr))
            return {};
        return RecordsFound(j);
    }

    // Members are destroyed in reverse order, so sim goes before the clock it was built with.
    QtClock clock;
    std::unique_ptr<SimProcess> sim;
    QString path;
    QTemporaryDir dir;
};

TEST_F(CliGasTest, ADetectorThatRespondsIsFit)
{
    // 50.0 %НКПР from the third second, time constant 0.5 s, taken away at the 33rd
    StartSim(QStringLiteral("address=5,gasschedule=3:50:0.5:33"));
    if (path.isEmpty())
        return;
    // The gas stays on until the 33rd second and the recovery comes after it, so the default limit
    // of 20 s would kill the program and leave Code at -1.
    const CliRun run = Test({QStringLiteral("5"), QStringLiteral("--gas"), QStringLiteral("50")}, 90'000);
    ASSERT_EQ(run.Code, 0) << run.Out.toStdString() << run.Err.toStdString();
    const QStringList lines = run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 6);
    // The steps must be the first five lines in this order; the result lines after them may come
    // in any order, as long as the verdict is last.
    EXPECT_EQ(lines.mid(0, 5), (QStringList{QStringLiteral("Проверка газом: подайте газ"),
                                            QStringLiteral("Проверка газом: показания растут"),
                                            QStringLiteral("Проверка газом: показания установились"),
                                            QStringLiteral("Снимите газ"),
                                            QStringLiteral("Проверка газом: восстановление")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("Проверочный газ: 50.0 %НКПР, допуск ±20 %")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Показания до подачи газа: 0.0 %НКПР")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Установившиеся показания: 50.0 %НКПР (отклонение 0.0 %)")));
    EXPECT_EQ(lines.last(), QStringLiteral("Годен"));

    const std::vector<TJournalRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    const TJournalRecord& r = records[0];
    EXPECT_EQ(r.Action, TJournalAction::GasTest);
    EXPECT_EQ(r.Result, TJournalResult::Done);
    EXPECT_EQ(r.Message, QStringLiteral("Годен"));
    EXPECT_EQ(r.CalibrationGas, QStringLiteral("50.0 %НКПР"));
    EXPECT_EQ(r.AsFound.Text, QStringLiteral("0.0 %НКПР"));
    EXPECT_EQ(r.AsLeft.Text, QStringLiteral("50.0 %НКПР"));
    ASSERT_TRUE(r.GasTest);
    EXPECT_TRUE(r.GasTest->Result.Passed());
    ASSERT_TRUE(r.GasTest->Result.T90S);
    // A first-order response reaches 90 % after the time constant times ln 10: 0.5 s * 2.303 is
    // about 1.15 s, so roughly 0.65 to 1.65 s is accepted.
    EXPECT_NEAR(*r.GasTest->Result.T90S, 0.5 * std::log(10.0), 0.5);
    EXPECT_EQ(r.GasTest->Params.TolerancePct, 20.0);
    // every read is a point of the curve: 20 and more a second
    ASSERT_FALSE(r.GasTest->Curve.empty());
    // The rate is taken over the curve's own time span, not the program's run time: a curve of 35
    // s needs at least 700 points.
    const double seconds = (r.GasTest->Curve.back().TimeMs - r.GasTest->Curve.front().TimeMs) / 1000.0;
    EXPECT_GE(r.GasTest->Curve.size() / seconds, 20.0);
    // The middle point should lie on the plateau near 50, between the rise and the removal of the
    // gas.
    EXPECT_GT(r.GasTest->Curve[r.GasTest->Curve.size() / 2].Value, 40.0);

    // the journal command gives the measurement and its curve
    const CliRun journal = RunCliProgram({QStringLiteral("journal"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                                          QStringLiteral("--journal"), Journal()});
    ASSERT_EQ(journal.Code, 0) << journal.Err.toStdString();
    // The whole output is parsed as one JSON document, which works because this journal holds a
    // single record; a second line would make the parse fail and leave the object empty.
    const QJsonObject o = QJsonDocument::fromJson(journal.Out.trimmed().toUtf8()).object();
    const QJsonObject test = o.value(QStringLiteral("gasTest")).toObject();
    EXPECT_EQ(test.value(QStringLiteral("verdict")).toString(), QStringLiteral("Годен"));
    EXPECT_EQ(test.value(QStringLiteral("curve")).toArray().size(), static_cast<qsizetype>(r.GasTest->Curve.size()));
}

TEST_F(CliGasTest, ADetectorThatDoesNotRespondIsNotFitAndTheReadingsComeAsJsonLines)
{
    // With sensitivity=0 the reading does not follow the gas, so the run ends by its --limit of 10
    // s.
    StartSim(QStringLiteral("address=6,gasschedule=1:50:0.5,sensitivity=0"));
    if (path.isEmpty())
        return;
    const CliRun run = Test({QStringLiteral("6"), QStringLiteral("--gas"), QStringLiteral("50"),
                             QStringLiteral("--tolerance"), QStringLiteral("10"), QStringLiteral("--limit"),
                             QStringLiteral("10"), QStringLiteral("--format"), QStringLiteral("jsonl")},
                            40'000);
    // Status 1 is the failed verdict; refused options give 2, and a run killed at the time limit
    // leaves -1.
    ASSERT_EQ(run.Code, 1) << run.Out.toStdString() << run.Err.toStdString();
    int readings = 0;
    // Stays empty if no result line comes, and then the verdict comparison below fails.
    QJsonObject result;
    for (const QString& line : run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8(), &e);
        ASSERT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
        const QJsonObject o = d.object();
        if (o.contains(QStringLiteral("value"))) {
            ++readings;
            EXPECT_EQ(o.value(QStringLiteral("unit")).toString(), QStringLiteral("%НКПР"));
        }
        if (o.contains(QStringLiteral("result")))
            result = o.value(QStringLiteral("result")).toObject();
    }
    // Ten seconds at 20 reads a second make 200.
    EXPECT_GE(readings, 200) << "ten seconds of reads";
    EXPECT_EQ(result.value(QStringLiteral("verdict")).toString(),
              QStringLiteral("Не годен: нет отклика за отведённое время"));
    EXPECT_FALSE(result.value(QStringLiteral("passed")).toBool());
    EXPECT_EQ(result.value(QStringLiteral("tolerance")).toDouble(), 10.0);

    const std::vector<TJournalRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].Message, QStringLiteral("Не годен: нет отклика за отведённое время"));
    ASSERT_TRUE(records[0].GasTest);
    // Comparing the whole vector also rules out further failures told beside the missing response.
    EXPECT_EQ(records[0].GasTest->Result.Failures, std::vector<TGasFailure>{TGasFailure::NoResponse});
}

TEST(CliGasTestOptions, RefusedBeforeTheLineIsOpened)
{
    struct Case {
        QStringList Args;
        const char* Error;
    };
    // The -3 must be taken as the value of --gas and refused for its range; 80 and 5 lie just
    // outside what their messages allow, and the last case gives a valid value to a command that
    // has no such option.
    const std::vector<Case> cases{
        {{QStringLiteral("test"), QStringLiteral("5")}, "test: --gas VALUE is missing"},
        {{QStringLiteral("test"), QStringLiteral("5"), QStringLiteral("--gas"), QStringLiteral("-3")},
         "--gas: \"-3\" is not a concentration above 0"},
        {{QStringLiteral("test"), QStringLiteral("5"), QStringLiteral("--gas"), QStringLiteral("50"),
          QStringLiteral("--tolerance"), QStringLiteral("80")},
         "--tolerance: \"80\" is not 1..50 %"},
        {{QStringLiteral("test"), QStringLiteral("5"), QStringLiteral("--gas"), QStringLiteral("50"),
          QStringLiteral("--limit"), QStringLiteral("5")},
         "--limit: \"5\" is not 10..600 seconds"},
        {{QStringLiteral("read"), QStringLiteral("5"), QStringLiteral("--gas"), QStringLiteral("50")},
         "read does not take --gas"},
    };
    for (const Case& c : cases) {
        // This port cannot be opened, so status 2 with the option's own message shows that the
        // arguments were checked first.
        const CliRun run = RunCliProgram(c.Args + QStringList{QStringLiteral("--port"), QStringLiteral("/nonexistent")});
        EXPECT_EQ(run.Code, 2) << c.Error;
        EXPECT_TRUE(run.Err.contains(QString::fromUtf8(c.Error))) << run.Err.toStdString();
    }
}

}  // namespace
}  // namespace sdv::test
