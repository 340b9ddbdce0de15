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
    EXPECT_TRUE(run.Err.contains(SettingsText::Saved(file))) << run.Err.toStdString();

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(json["format"].toString(), "sdvtool-settings");
    EXPECT_EQ(json["detector"].toObject()["serial"].toInt(), 9400101);
    const QList<int> regs = RawRegisters(Cli({"read", "1", "--raw"}));
    ASSERT_EQ(regs.size(), RegisterCount);
    int seen = 0;
    for (const QJsonValue& v : json["registers"].toArray()) {
        const QJsonObject o = v.toObject();
        const auto reg = static_cast<std::uint16_t>(o["register"].toInt());
        EXPECT_EQ(o["value"].toInt(), regs[reg] & SettingsMaskOf(reg)) << reg;
        ++seen;
    }
    EXPECT_EQ(seen, static_cast<int>(SettingsRegisters().size()));

    // standard output: the same file
    const CliRun out = Cli({"settings-save", "1", "--out", "-"});
    ASSERT_EQ(out.Code, 0) << out.Err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(out.Out.toUtf8()).object()["registers"], json["registers"]);
}

TEST_F(CliTest, SettingsSaveLeavesNoFileWhenItCannotBeMade)
{
    QTemporaryDir dir;
    const struct {
        QStringList Args;
        QString Says;
    } cases[] = {
        {{"settings-save", "2", "--out", dir.filePath("silent.json")}, SettingsText::NotRead},
        {{"settings-save", "3", "--out", dir.filePath("refused.json")}, SettingsText::NotRead},
        {{"settings-save", "1", "--out", dir.filePath("no/folder/x.json")}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const CliRun run = Cli(c.Args);
        EXPECT_EQ(run.Code, 1);
        EXPECT_TRUE(run.Err.contains(c.Says)) << run.Err.toStdString();
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    const CliRun usage = Cli({"settings-save", "1"});
    EXPECT_EQ(usage.Code, 2);
    EXPECT_TRUE(usage.Err.contains("settings-save: --out FILE is missing")) << usage.Err.toStdString();
}

}  // namespace
}  // namespace sdv::test
