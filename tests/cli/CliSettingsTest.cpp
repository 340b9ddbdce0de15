// sdvtool-cli's settings file: settings-save against sdv-sim, the file made of a fresh
// read with the registers `read --raw` gives, and nothing written when the detector
// stays silent or the file cannot be written.

#include "CliFixture.h"

#include "device/RegisterMap.h"
#include "operations/core/SettingsFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

// Keeps only the second tab-separated field of each line, read as a decimal number, so an index
// into the result is a line's position. The tests use that index as the register number, which
// holds only while the lines run from register 0 upwards without gaps. Empty output gives an empty
// list and a line without a tab gives 0, so check the size before indexing.
QList<int> RawRegisters(const CliRun& run)
{
    QList<int> regs;
    for (const QString& line : run.Out.split('\n', Qt::SkipEmptyParts))
        regs << line.split('\t').value(1).toInt();
    return regs;
}

TEST_F(CliTest, SettingsSaveWritesTheRegistersOfAFreshRead)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("one.json");
    const CliRun run = Cli({"settings-save", "1", "--out", file});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Настройки прибора сохранены в файл ") + file)) << run.Err.toStdString();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(json["format"].toString(), "sdvtool-settings");
    EXPECT_EQ(json["detector"].toObject()["serial"].toInt(), 9400101);
    const QList<int> regs = RawRegisters(Cli({"read", "1", "--raw"}));
    // Asserted rather than expected, because the loop below indexes this list with register
    // numbers taken from the file.
    ASSERT_EQ(regs.size(), RegisterCount);
    int seen = 0;
    for (const QJsonValue& v : json["registers"].toArray()) {
        const QJsonObject o = v.toObject();
        const auto reg = static_cast<std::uint16_t>(o["register"].toInt());
        // The file holds only the bits that the register's mask lets through, so the raw word is
        // masked the same way before the two are compared.
        EXPECT_EQ(o["value"].toInt(), regs[reg] & SettingsMaskOf(reg)) << reg;
        ++seen;
    }
    // A missing or empty "registers" array would run the loop zero times and check nothing; the
    // count turns that into a failure.
    EXPECT_EQ(seen, static_cast<int>(SettingsRegisters().size()));

    // standard output: the same file
    const CliRun out = Cli({"settings-save", "1", "--out", "-"});
    ASSERT_EQ(out.Code, 0) << out.Err.toStdString();
    // The arrays are compared element by element, so the order of the registers counts too; the
    // other fields of the two outputs are not compared.
    EXPECT_EQ(QJsonDocument::fromJson(out.Out.toUtf8()).object()["registers"], json["registers"]);
}

// Covers both stages at which a save can fail: detectors 2 and 3 fail at the reading, while for
// detector 1 it is the target folder that does not exist.
TEST_F(CliTest, SettingsSaveLeavesNoFileWhenItCannotBeMade)
{
    QTemporaryDir dir;
    const struct {
        QStringList Args;
        QString Says;
    } cases[] = {
        {{"settings-save", "2", "--out", dir.filePath("silent.json")}, QStringLiteral("Прибор не ответил: настройки не прочитаны.")},
        {{"settings-save", "3", "--out", dir.filePath("refused.json")}, QStringLiteral("Прибор не ответил: настройки не прочитаны.")},
        {{"settings-save", "1", "--out", dir.filePath("no/folder/x.json")}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const CliRun run = Cli(c.Args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
    }
    // One look after the loop serves all the cases because they share the folder. Directories are
    // listed too, so creating the absent "no/folder" on the way would also fail here.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    const CliRun usage = Cli({"settings-save", "1"});
    EXPECT_EQ(usage.Code, 2);
    EXPECT_TRUE(usage.Err.contains("settings-save: --out FILE is missing")) << usage.Err.toStdString();
}

// The file of detector 1 with other thresholds and relays, written to detector 20:
// the differences printed, the writes in the panel's order, the registers equal.
TEST_F(CliTest, SettingsLoadWritesWhatDiffersAndChecksItByReadBack)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("one.json");
    ASSERT_EQ(Cli({"settings-save", "1", "--out", file}).Code, 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QJsonArray regs = json["registers"].toArray();
    // toObject() and toArray() return copies, so each edited entry must go back into the array,
    // and the array into the document, or the file would be written unchanged.
    for (int i = 0; i < regs.size(); ++i) {
        QJsonObject o = regs[i].toObject();
        // Thresholds are held in tenths: 150 is the 15.0 of the printed difference below.
        if (o["register"].toInt() == Reg::Threshold1)
            o["value"] = 150;
        if (o["register"].toInt() == Reg::StateWord)
            o["value"] = StateBit::Relay2Closed;
        regs[i] = o;
    }
    json["registers"] = regs;
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(json).toJson());
    // Closing flushes the buffered text; settings-load opens the file by its name and could
    // otherwise find it incomplete.
    f.close();

    const CliRun run = Cli({"settings-load", "20", file, "--yes"});
    ASSERT_EQ(run.Code, 0) << run.Err.toStdString();
    // The complete list is compared, so an additional difference, or the relay printed before the
    // threshold, fails as well.
    EXPECT_EQ(run.Out.split('\n', Qt::SkipEmptyParts),
              (QStringList{"Порог №1: 20.0 %НКПР → 15.0 %НКПР", "Реле №2: Нормально разомкнутое → Нормально замкнутое"}));
    EXPECT_TRUE(run.Err.contains("Настройки прибора #20 записаны и проверены.")) << run.Err.toStdString();
    const QList<int> one = RawRegisters(Cli({"read", "1", "--raw"}));
    const QList<int> twenty = RawRegisters(Cli({"read", "20", "--raw"}));
    ASSERT_EQ(twenty.size(), RegisterCount);
    EXPECT_EQ(twenty[Reg::Threshold1], 150);
    EXPECT_EQ(twenty[Reg::StateWord] & SettingsMask::StateWord, StateBit::Relay2Closed);
    EXPECT_EQ(twenty[Reg::Threshold2], one[Reg::Threshold2]);
    // The high byte of this word is the address: 0x14 gives 20, where detector 1's word copied
    // whole would give 1.
    EXPECT_EQ(twenty[Reg::LineSettings] >> 8, 20);  // the address only with --with-line

    // the same again: nothing differs, nothing is written
    const CliRun again = Cli({"settings-load", "20", file, "--yes"});
    EXPECT_EQ(again.Code, 0) << again.Err.toStdString();
    EXPECT_TRUE(again.Err.contains(QStringLiteral("Настройки прибора совпадают с файлом. Ничего не записано."))) << again.Err.toStdString();
}

TEST_F(CliTest, SettingsLoadRefusesAFileOfAnotherFamilyWithNothingWritten)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("nine.json");
    ASSERT_EQ(Cli({"settings-save", "9", "--out", file}).Code, 0);  // an СДВ-10
    const QList<int> before = RawRegisters(Cli({"read", "21", "--raw"}));
    const CliRun run = Cli({"settings-load", "21", file, "--yes"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Err.contains("Настройки прибора СДВ-10 нельзя записать в прибор #21 (СДВ-11).")) << run.Err.toStdString();
    // The refusal comes before any list of differences is printed.
    EXPECT_TRUE(run.Out.isEmpty());
    QList<int> after = RawRegisters(Cli({"read", "21", "--raw"}));
    ASSERT_EQ(after.size(), RegisterCount);
    // Measured values can move between two reads without any write, so these three are taken from
    // the first read; every other register has to be equal.
    after[Reg::Concentration] = before.value(Reg::Concentration);
    after[Reg::Temperature] = before.value(Reg::Temperature);
    after[Reg::LoopCurrent] = before.value(Reg::LoopCurrent);
    EXPECT_EQ(after, before);

    // This name was never created in the folder, so the load fails on the file itself, with status
    // 1 and not the 2 of a usage error.
    const CliRun bad = Cli({"settings-load", "21", dir.filePath("none.json"), "--yes"});
    EXPECT_EQ(bad.Code, 1);
    EXPECT_TRUE(bad.Err.contains(QStringLiteral("Ничего не записано."))) << bad.Err.toStdString();
}

}  // namespace
}  // namespace sdv::test
