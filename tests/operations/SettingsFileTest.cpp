// A detector's settings as a file: what the file holds (the settings bits of every
// register the panel writes, with the panel's words beside them) and the save from
// the tree's pop-up menu, made of a fresh read and written whole or not at all.

#include "operations/WriteFixture.h"

#include "device/Catalog.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>

namespace sdv::test {
namespace {

QJsonObject ParseJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

QJsonObject RegisterEntry(const QJsonObject& file, int reg)
{
    for (const QJsonValue& v : file[QStringLiteral("registers")].toArray())
        if (v.toObject()[QStringLiteral("register")].toInt() == reg)
            return v.toObject();
    ADD_FAILURE() << "no register " << reg;
    return {};
}

QString Shown(const QJsonObject& file, int reg, const QString& label)
{
    return RegisterEntry(file, reg)[QStringLiteral("shown")].toObject()[label].toString();
}

// ------------------------------------------------------------------ the file itself

TRegisterSnapshot Registers(std::int32_t serial, std::uint16_t firmware, std::uint16_t gas)
{
    TRegisterSnapshot r{};
    r[Reg::LineSettings] = LineWord::Make(5, 4, 2, 0);  // #5, 19200, even, 1
    r[Reg::SerialHigh] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(serial) >> 16);
    r[Reg::SerialLow] = static_cast<std::uint16_t>(serial & 0xFFFF);
    r[Reg::GasIndex] = gas;
    r[Reg::FirmwareVersion] = firmware;
    return r;
}

TEST(SettingsFileFormat, HoldsTheSettingsBitsWithThePanelsWordsBeside)
{
    // methane in %НКПР: thresholds in 0.1 %НКПР; the state and fault bits of
    // registers 4 and 5 are no settings and stay out of the file
    TRegisterSnapshot r = Registers(9400123, 0x0853, 1);
    r[Reg::StateWord] = StateBit::Relay1Closed | StateBit::WarmUp | StateBit::Fault;
    r[Reg::FaultWord] = FaultBit::BlockRelay2 | FaultBit::SensorMissing;
    r[Reg::RangeHigh] = 440;
    r[Reg::Threshold1] = 200;
    r[Reg::Threshold2] = 400;
    r[Reg::MagnetConc] = 500;
    r[Reg::Hysteresis] = 20;
    r[Reg::ZeroZone] = 15;
    const QJsonObject file = ParseJson(SettingsFileJson(5, r, QDateTime(QDate(2026, 3, 1), QTime(10, 0))));

    EXPECT_EQ(file["format"].toString(), "sdvtool-settings");
    EXPECT_EQ(file["version"].toInt(), 1);
    EXPECT_EQ(file["saved"].toString(), "2026-03-01T10:00:00");
    EXPECT_EQ(file["catalogue"].toString(), "current");
    const QJsonObject detector = file["detector"].toObject();
    EXPECT_EQ(detector["family"].toString(), "СДВ-11");
    EXPECT_EQ(detector["serial"].toInt(), 9400123);
    EXPECT_EQ(detector["firmware"].toString(), "08.53");
    EXPECT_EQ(detector["address"].toInt(), 5);

    const struct {
        int reg;
        int value;
        QString label;
        QString shown;
    } rows[] = {
        {Reg::MagnetConc, 500, "Концентрация для магнитной градуировки", "50.0 %НКПР"},
        {Reg::Threshold1, 200, "Порог №1", "20.0 %НКПР"},
        {Reg::Threshold2, 400, "Порог №2", "40.0 %НКПР"},
        {Reg::Hysteresis, 20, "Гистерезис", "2.0 %НКПР"},
        {Reg::ZeroZone, 15, "Нулевая зона", "1.5 %НКПР"},
        {Reg::FaultWord, FaultBit::BlockRelay2, "Блокировать реле порога №2", "да"},
        {Reg::FaultWord, FaultBit::BlockRelay2, "Блокировать реле порога №1", "нет"},
        {Reg::FaultWord, FaultBit::BlockRelay2, "Единица измерения", "%НКПР"},
        {Reg::StateWord, StateBit::Relay1Closed, "Реле №1", "Нормально замкнутое"},
        {Reg::StateWord, StateBit::Relay1Closed, "Реле №2", "Нормально разомкнутое"},
        {Reg::StateWord, StateBit::Relay1Closed, "Блокировать показания при превышении порога №2", "нет"},
        {Reg::GasIndex, 1, "Газ", "Метан (CH4)"},
        {Reg::RangeHigh, 440, "Диапазон измерения", "100.0 %НКПР"},
        {Reg::LineSettings, LineWord::Make(5, 4, 2, 0), "Скорость", "19200"},
        {Reg::LineSettings, LineWord::Make(5, 4, 2, 0), "Четность", "Чет"},
        {Reg::LineSettings, LineWord::Make(5, 4, 2, 0), "Стоп-бит", "1"},
        {Reg::LineSettings, LineWord::Make(5, 4, 2, 0), "Адрес", "5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label.toStdString());
        EXPECT_EQ(RegisterEntry(file, row.reg)["value"].toInt(), row.value);
        EXPECT_EQ(Shown(file, row.reg, row.label), row.shown);
    }
    EXPECT_EQ(RegisterEntry(file, Reg::StateWord)["mask"].toInt(), SettingsMask::StateWord);
    EXPECT_EQ(RegisterEntry(file, Reg::FaultWord)["mask"].toInt(), SettingsMask::FaultWord);
    // the registers in the order the panel's writes send them, the line last
    QList<int> order;
    for (const QJsonValue& v : file["registers"].toArray())
        order << v.toObject()["register"].toInt();
    EXPECT_EQ(order, (QList<int>{11, 9, 10, 12, 13, 5, 4, 3, 8, 0}));
}

TEST(SettingsFileFormat, ValuesInTheSecondUnitAndTheOlderCatalogue)
{
    // carbon monoxide in мг/м3: thresholds in thousandths of the range
    TRegisterSnapshot co = Registers(9400123, 0x0853, 24);
    co[Reg::FaultWord] = FaultBit::SecondUnit;
    co[Reg::RangeHigh] = 500;
    co[Reg::Threshold1] = 40;
    const QJsonObject coFile = ParseJson(SettingsFileJson(5, co, QDateTime::currentDateTime()));
    EXPECT_EQ(Shown(coFile, Reg::FaultWord, "Единица измерения"), "мг/м3");
    EXPECT_EQ(Shown(coFile, Reg::Threshold1, "Порог №1"), "20 мг/м3");
    EXPECT_EQ(Shown(coFile, Reg::RangeHigh, "Диапазон измерения"), "500 мг/м3");

    // older firmware names its gas from the older catalogue
    const QJsonObject old = ParseJson(SettingsFileJson(5, Registers(9400123, 0x0603, 16), QDateTime::currentDateTime()));
    EXPECT_EQ(old["catalogue"].toString(), "legacy");
    EXPECT_EQ(Shown(old, Reg::GasIndex, "Газ"), "Толуол (С7H8)");
}

// ------------------------------------------------------------------ the save

class SettingsSaveTest : public WriteFixture {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }

    // "Сохранить настройки…" of the right-clicked detector, the file name given,
    // run until the line is free again.
    void SaveFromMenu(int address, const QString& path)
    {
        WindowFixture::Select(address, Qt::RightButton);
        ASSERT_TRUE(form->MenuLog->isVisible());
        ASSERT_TRUE(form->N3->isVisible());
        form->MenuLog->hide();
        dialogs.Clear();
        dialogs.saveNames.push_back(path);
        form->N3->trigger();
        ASSERT_TRUE(RunUntil([this] { return form->Line.Idle() && form->Modbus.RequestCount() == 0; }, 10000));
    }

    QTemporaryDir dir;
};

TEST_F(SettingsSaveTest, TheFileIsMadeOfAFreshReadOfTheDetector)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    AddDetector(SimModel::Sdv11, 6, 9400777);
    ScanAndRead(6);
    // changed at the detector after the panel last read it
    d.SetRegister(Reg::Threshold1, 123);
    d.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(d.Register(Reg::StateWord) | StateBit::Relay2Closed));
    d.ClearLog();

    const QString path = Path("five.json");
    SaveFromMenu(5, path);

    EXPECT_EQ(RequestsTaken(d), (std::vector<WireRequest>{{3, 0, 19}}));
    EXPECT_EQ(dialogs.Texts(), QStringList{SettingsText::Saved(path)});
    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_EQ(dialogs.saveSpecs[0].DefaultExt, "json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject file = ParseJson(f.readAll());
    EXPECT_EQ(file["detector"].toObject()["serial"].toInt(), static_cast<int>(d.Serial()));
    for (const std::uint16_t reg : SettingsRegisters()) {
        SCOPED_TRACE(reg);
        EXPECT_EQ(RegisterEntry(file, reg)["value"].toInt(), d.Register(reg) & SettingsMaskOf(reg));
    }
    EXPECT_EQ(Shown(file, Reg::StateWord, "Реле №2"), "Нормально замкнутое");
}

TEST_F(SettingsSaveTest, NothingIsWrittenWhenTheDetectorDoesNotAnswer)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    d.Faults.Silent = true;
    const QString path = Path("silent.json");
    SaveFromMenu(5, path);
    EXPECT_EQ(ReadsTaken(d), 1);
    EXPECT_EQ(dialogs.Texts(), QStringList{SettingsText::NotRead});
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(dir.isValid() && QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SettingsSaveTest, AnotherDetectorAtTheAddressIsNotSavedUnderTheTreesName)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    d.SetSerial(9400999);
    const QString path = Path("other.json");
    SaveFromMenu(5, path);
    EXPECT_EQ(dialogs.Texts(), QStringList{SettingsText::OtherDetector(5, 9400999)});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SettingsSaveTest, AFileThatCannotBeWrittenIsToldBeforeTheDetectorIsAsked)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    SaveFromMenu(5, Path("no/such/folder/x.json"));
    EXPECT_TRUE(d.Requests().empty());
    EXPECT_EQ(dialogs.errors.size(), 1);
}

TEST_F(SettingsSaveTest, TheMenuOffersTheSaveForEveryDetectorAndTheLogOnlyWhereKept)
{
    AddDetector({.Model = SimModel::Sdv11, .Address = 5, .OldFirmware = true});
    AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Firmware = 0x0853});
    ASSERT_TRUE(Scan());
    Read(5);
    Read(6);
    for (const auto& [address, log] : {std::pair{5, false}, std::pair{6, true}}) {
        SCOPED_TRACE(address);
        WindowFixture::Select(address, Qt::RightButton);
        EXPECT_TRUE(form->MenuLog->isVisible());
        EXPECT_TRUE(form->N3->isVisible());
        EXPECT_EQ(form->N1->isVisible(), log);
        EXPECT_EQ(form->N2->isVisible(), log);
        form->MenuLog->hide();
    }
}

TEST_F(SettingsSaveTest, TheWindowClosedDuringTheReadLeavesNoFile)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    d.Faults.DelayUs = 500000;
    const QString path = Path("closed.json");
    WindowFixture::Select(5, Qt::RightButton);
    form->MenuLog->hide();
    dialogs.saveNames.push_back(path);
    form->N3->trigger();
    ASSERT_TRUE(RunUntil([&] { return !d.Requests().empty(); }));
    form->close();
    RunFor(2000);
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
}  // namespace sdv::test
