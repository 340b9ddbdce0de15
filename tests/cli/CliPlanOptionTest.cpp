// --plan FILE given to the commands on the line: scan and read name each detector's
// tag where the device tree shows it, the journal ties each tag and place to the serial
// number read at its address, a plan with a fault is refused by row and column before
// the port is even opened, and the commands that read no line refuse the option.
// sdv-sim serving the demo line; a journal of the suite's own.

#include "CliFixture.h"

#include "operations/core/journal/SqlJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

const QString DemoPlan = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/demo-plan.csv");

class CliPlanOption : public OwnLineTest<CliPlanOption> {
public:
    static QStringList Detectors() { return {"--demo"}; }

protected:
    static QString JournalPath() { return dir.filePath(QStringLiteral("journal.sqlite")); }
    static CliRun Run(QStringList args) { return Cli(args << QStringList{"--journal", JournalPath()}); }
    // Every tie the journal holds: "tag;place;address;serial", sorted.
    static QStringList Ties(QString* line = nullptr, QString* plan = nullptr)
    {
        TSqlJournal journal;
        QString error;
        EXPECT_TRUE(journal.Open(JournalPath(), &error)) << error.toStdString();
        const TTagTiesFound found = journal.Ties({});
        EXPECT_TRUE(found.Ok()) << found.Error.toStdString();
        QStringList ties;
        for (const TTagTie& t : found.Ties) {
            ties << QStringLiteral("%1;%2;%3;0%4").arg(t.Tag, t.Place).arg(t.Address).arg(t.Serial);
            if (line)
                *line = t.Line;
            if (plan)
                *plan = t.Plan;
        }
        ties.sort();
        return ties;
    }

    static inline QTemporaryDir dir;
};

TEST_F(CliPlanOption, ScanNamesEachTagAfterTheSerialNumberAndTheJournalTiesThem)
{
    const CliRun run = Run({"scan", "--from", "1", "--to", "3", "--plan", DemoPlan});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out, "1\tСДВ-11\t09400102\tГЗ-1\n2\tСДВ-12\t09500103\tГЗ-2\n3\tСДВ-13\t09600104\tГЗ-3\n");
    EXPECT_EQ(run.Err, "Поиск: 1\nПоиск: 2\nПоиск: 3\nПоиск окончен\n");
    QString line, plan;
    EXPECT_EQ(Ties(&line, &plan), (QStringList{"ГЗ-1;компрессорная;1;09400102", "ГЗ-2;насосная;2;09500103",
                                               "ГЗ-3;щитовая; ввод 2;3;09600104"}));
    EXPECT_EQ(line, path);
    EXPECT_EQ(plan, QFileInfo(DemoPlan).absoluteFilePath());

    // without the plan: the lines as they always were
    const CliRun plain = Run({"scan", "--from", "1", "--to", "1"});
    EXPECT_EQ(plain.Out, "1\tСДВ-11\t09400102\n");
}

TEST_F(CliPlanOption, ReadNamesTheTagAfterTheNodesTextAndTiesIt)
{
    const CliRun run = Run({"read", "9", "--plan", DemoPlan});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_EQ(run.Out.section('\n', 0, 0), "Прибор: #9 : 09400110  ГЗ-9  СДВ-11");
    EXPECT_TRUE(Ties().contains("ГЗ-9;узел учёта газа;9;09400110")) << Ties().join('\n').toStdString();

    const CliRun json = Run({"read", "9", "--json", "--plan", DemoPlan});
    ASSERT_EQ(json.Code, 0) << json.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(json.Out.toUtf8()).object()["tag"].toString(), "ГЗ-9");
    const CliRun plain = Run({"read", "9"});
    EXPECT_EQ(plain.Out.section('\n', 0, 0), "Прибор: #9 : 09400110  СДВ-11");
}

TEST_F(CliPlanOption, APlanWithAFaultIsRefusedByRowAndColumnBeforeThePortIsOpened)
{
    const QString bad = dir.filePath("bad.csv");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("Позиция;Адрес;Модель;Газ;Единица;Диапазон;Порог №2\r\n"
                           "ГЗ-1;1;СДВ-11;Метан (CH4);%НКПР;100.0 %НКПР;140.0 %НКПР\r\n")
                .toUtf8());
    f.close();
    // a port that does not exist: the plan is refused before it is asked for
    const CliRun run = RunCliProgram({"read", "1", "--plan", bad, "--port", "/nonexistent/tty"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Out.isEmpty());
    EXPECT_EQ(run.Err, QStringLiteral("sdvtool-cli: %1: строка 2, столбец «Порог №2»: значение 140.0 %НКПР вне пределов "
                                      "0.0…100.0 %НКПР\nsdvtool-cli: %1: План не принят, по нему ничего не будет "
                                      "записано.\n")
                           .arg(bad));
    const CliRun missing = RunCliProgram({"scan", "--plan", dir.filePath("none.csv"), "--port", "/nonexistent/tty"});
    EXPECT_EQ(missing.Code, 1);
    EXPECT_FALSE(missing.Err.contains("/nonexistent/tty")) << missing.Err.toStdString();
}

TEST_F(CliPlanOption, TheCommandsThatReadNoLineRefuseIt)
{
    for (const QStringList& args : {QStringList{"ports"}, QStringList{"journal"}, QStringList{"plan", "check", DemoPlan}}) {
        const CliRun run = RunCliProgram(args + QStringList{"--plan", DemoPlan});
        EXPECT_EQ(run.Code, 2) << args.join(' ').toStdString();
        EXPECT_EQ(run.Err, QStringLiteral("sdvtool-cli: --plan: not for %1 (a command that reads the line takes it)\n")
                               .arg(args.first()))
            << args.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace sdv::test
