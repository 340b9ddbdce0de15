// A detector's settings as a file: what the file holds (the settings bits of every
// register the panel writes, with the panel's words beside them) and the save from
// the tree's pop-up menu, made of a fresh read and written whole or not at all.

#include "operations/WriteFixture.h"

#include "device/Catalog.h"
#include "operations/core/OperationTexts.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/journal/JournalRecord.h"
#include "support/MemoryJournal.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include <set>

namespace sdv::test {
namespace {

// Parses what the code under test wrote. A parse error is recorded with its text but does not end
// the test: the function still returns the document's object, which is empty after an error, so
// the expectations that follow fail on missing keys instead of crashing.
QJsonObject ParseJson(const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    return doc.object();
}

// Looks one register up by number rather than by position, so the tests that use it do not depend
// on the order of the array. A register that is absent fails the test here and yields an empty
// object. Fields read from that object then come out as 0 or an empty string, and the caller's own
// comparison runs on.
QJsonObject RegisterEntry(const QJsonObject& file, int reg)
{
    for (const QJsonValue& v : file[QStringLiteral("registers")].toArray())
        if (v.toObject()[QStringLiteral("register")].toInt() == reg)
            return v.toObject();
    ADD_FAILURE() << "no register " << reg;
    return {};
}

// Goes from the register's entry to its "shown" object and from there to the text under the
// panel's label. One register can carry several labels, so number and label are both needed. A
// label that is missing gives an empty string, which does not match the words expected by the
// tests.
QString Shown(const QJsonObject& file, int reg, const QString& label)
{
    return RegisterEntry(file, reg)[QStringLiteral("shown")].toObject()[label].toString();
}

// ------------------------------------------------------------------ the file itself

TRegisterSnapshot Registers(std::int32_t serial, std::uint16_t firmware, std::uint16_t gas)
{
    // Starts from zeros, so whatever a test does not set is 0, thresholds and state bits included.
    // A test of valid settings therefore has to set the range, the thresholds and the
    // magnetic-calibration concentration itself.
    TRegisterSnapshot r{};
    r[Reg::LineSettings] = LineWord::Make(5, 4, 2, 0);  // #5, 19200, even, 1
    // The serial spans two registers. The cast to unsigned comes before the shift, so that the top
    // bits move as plain bits. Serial 9400123 gives 143 here and 28475 in the low register: 143 *
    // 65536 + 28475 = 9400123.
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
    // One settings bit beside two bits of the detector's state. The file must give the value of
    // Relay1Closed alone, so a save that copied the whole word would fail the rows for this
    // register.
    r[Reg::StateWord] = StateBit::Relay1Closed | StateBit::WarmUp | StateBit::Fault;
    // The same mix for register 5: BlockRelay2 is a setting, SensorMissing is not. SecondUnit
    // stays clear, which is why the unit is expected as %НКПР.
    r[Reg::FaultWord] = FaultBit::BlockRelay2 | FaultBit::SensorMissing;
    r[Reg::RangeHigh] = 440;
    r[Reg::Threshold1] = 200;
    r[Reg::Threshold2] = 400;
    r[Reg::MagnetConc] = 500;
    r[Reg::Hysteresis] = 20;
    r[Reg::ZeroZone] = 15;
    // A fixed moment goes in, so the "saved" stamp can be compared as exact text. The 5 is the
    // address given by the caller, and it has to come back under "detector".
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

    // Each row pairs a register's raw value with one of its labels. Registers 0, 4 and 5 hold
    // several settings, so their rows repeat the value and differ in label. Thresholds count
    // tenths: 200 reads as 20.0 %НКПР. The range has its own scale, where methane's 440 reads as
    // 100.0 %НКПР.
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
    // The file carries the mask beside the value, so that a reader can tell a settings bit that is
    // 0 from a bit the file says nothing about.
    EXPECT_EQ(RegisterEntry(file, Reg::StateWord)["mask"].toInt(), SettingsMask::StateWord);
    EXPECT_EQ(RegisterEntry(file, Reg::FaultWord)["mask"].toInt(), SettingsMask::FaultWord);
    // the registers in the order the panel's writes send them, the line last
    QList<int> order;
    for (const QJsonValue& v : file["registers"].toArray())
        order << v.toObject()["register"].toInt();
    // The order is compared as a whole list, which also proves that no register is missing, added
    // or repeated. The ten numbers begin with the magnetic-calibration concentration (11) and the
    // two thresholds (9, 10) and end with gas (3), range (8) and line (0).
    EXPECT_EQ(order, (QList<int>{11, 9, 10, 12, 13, 5, 4, 3, 8, 0}));
}

TEST(SettingsFileFormat, ValuesInTheSecondUnitAndTheOlderCatalogue)
{
    // carbon monoxide in мг/м3: thresholds in thousandths of the range
    TRegisterSnapshot co = Registers(9400123, 0x0853, 24);
    // SecondUnit alone turns the words of the other registers from %НКПР to мг/м3; the numbers in
    // the registers stay raw. Threshold 1 is 40 thousandths of the range 500, and 500 * 40 / 1000
    // = 20 мг/м3. The range itself is shown as it stands, 500.
    co[Reg::FaultWord] = FaultBit::SecondUnit;
    co[Reg::RangeHigh] = 500;
    co[Reg::Threshold1] = 40;
    const QJsonObject coFile = ParseJson(SettingsFileJson(5, co, QDateTime::currentDateTime()));
    EXPECT_EQ(Shown(coFile, Reg::FaultWord, "Единица измерения"), "мг/м3");
    EXPECT_EQ(Shown(coFile, Reg::Threshold1, "Порог №1"), "20 мг/м3");
    EXPECT_EQ(Shown(coFile, Reg::RangeHigh, "Диапазон измерения"), "500 мг/м3");

    // older firmware names its gas from the older catalogue
    const QJsonObject old = ParseJson(SettingsFileJson(5, Registers(9400123, 0x0603, 16), QDateTime::currentDateTime()));
    // The firmware number chooses the catalogue: 0x0603 gives "legacy", while 0x0853 gave
    // "current" in the test above. The gas index has to be read with the catalogue it belongs to,
    // which is why the file names it.
    EXPECT_EQ(old["catalogue"].toString(), "legacy");
    EXPECT_EQ(Shown(old, Reg::GasIndex, "Газ"), "Толуол (С7H8)");
}

// What the panel could not write to a detector is refused before anything is sent,
// named by the setting; values beyond the panel's limits too.
TEST(SettingsPlan, RefusesWhatThePanelCouldNotWriteToThisDetector)
{
    // A detector whose own settings pass for methane on firmware 08.53: range 440 is the full
    // scale, and the thresholds at 20.0 and 40.0 %НКПР lie below it. With a sound start, a refusal
    // can be put down to the one change a case makes.
    const auto base = [](std::uint16_t firmware, std::uint16_t gas) {
        TRegisterSnapshot r = Registers(9400123, firmware, gas);
        r[Reg::RangeHigh] = 440;
        r[Reg::Threshold1] = 200;
        r[Reg::Threshold2] = 400;
        r[Reg::MagnetConc] = 500;
        return r;
    };
    // Each case changes settings that were just read from its own target, so the plan sees exactly
    // the difference made by the change. withLine says whether the address and line settings are
    // to be written too. The same bad line word with address 0 is refused when they are asked for
    // and ignored when they are not.
    const struct {
        const char* name;
        TRegisterSnapshot target;
        std::function<void(TDetectorSettings&)> change;
        bool withLine;
        QString refusal;  // empty: a plan that may be written
    } cases[] = {
        {"blockings of older firmware", base(0x0603, 1),
         [](TDetectorSettings& s) { s.Values[Reg::FaultWord] |= FaultBit::BlockRelay1; }, false,
         QStringLiteral("Блокировать реле порога №1: прибор #5 не позволяет изменить этот параметр.")},
        {"a unit the gas does not have", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::FaultWord] |= FaultBit::SecondUnit; }, false,
         QStringLiteral("Единица измерения: прибор #5 не позволяет изменить этот параметр.")},
        {"the range of a gas whose range is fixed", base(0x0853, 85),
         [](TDetectorSettings& s) { s.Values[Reg::RangeHigh] = 300; }, false,
         QStringLiteral("Диапазон измерения: прибор #5 не позволяет изменить этот параметр.")},
        {"the gas of firmware whose gas list is closed", base(0x0503, 1),
         [](TDetectorSettings& s) {
             // The range moves with the gas. Left at methane's 440, it would lie beyond propane's
             // limit of 170 and give the plan a second reason to refuse, while this case is about
             // the gas list being closed.
             s.Values[Reg::GasIndex] = 2;
             s.Values[Reg::RangeHigh] = 170;  // propane's 100 %НКПР
         },
         false, QStringLiteral("Газ: прибор #5 не позволяет изменить этот параметр.")},
        {"a gas no list offers", base(0x0853, 1), [](TDetectorSettings& s) { s.Values[Reg::GasIndex] = 3; }, false,
         QStringLiteral("Газ: прибор #5 не позволяет изменить этот параметр.")},
        {"no magnetic-calibration concentration", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::MagnetConc] = 0; }, false,
         QStringLiteral("Концентрация для магнитной градуировки: значение 0 вне пределов 1…1000.")},
        {"a range beyond the gas's", base(0x0853, 1), [](TDetectorSettings& s) { s.Values[Reg::RangeHigh] = 441; },
         false, QStringLiteral("Диапазон измерения: значение 441 вне пределов 1…440.")},
        {"address 0, asked for", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::LineSettings] = LineWord::Make(0, 4, 2, 0); }, true,
         QStringLiteral("Адрес и настройки связи: неверное значение %1.").arg(LineWord::Make(0, 4, 2, 0))},
        {"address 0, not asked for", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::LineSettings] = LineWord::Make(0, 4, 2, 0); }, false, QString()},
        {"the gas of the list, in both catalogues the same", base(0x0853, 1),
         [](TDetectorSettings& s) {
             // Gas and range change together to propane's full scale, 170. The thresholds stay at
             // 200 and 400: they count tenths of %НКПР, so 40.0 is still below the new range of
             // 100.0 %НКПР and the plan stands.
             s.Values[Reg::GasIndex] = 2;
             s.Values[Reg::RangeHigh] = 170;
         },
         false, QString()},
        // the range within the scale of the gas the file sets, not of the present one
        {"a propane range beyond propane's scale, within methane's", base(0x0853, 1),
         [](TDetectorSettings& s) {
             // 171 is one above propane's 170 and far below methane's 440. A check against the gas
             // the detector has now would let it through, so the refusal proves that the limit
             // comes from the gas being set.
             s.Values[Reg::GasIndex] = 2;
             s.Values[Reg::RangeHigh] = 171;
         },
         false, QStringLiteral("Диапазон измерения: значение 171 вне пределов 1…170.")},
        {"a range that leaves threshold 2 above it", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::RangeHigh] = 132; }, false,
         QStringLiteral("Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не сработает.")},
        {"a threshold raised to the range", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::Threshold1] = 1000; }, false,
         QStringLiteral("Порог №1 100.0 %НКПР не ниже нового диапазона 100.0 %НКПР: сигнализация не сработает.")},
        {"range and thresholds lowered together", base(0x0853, 1),
         [](TDetectorSettings& s) {
             // 132 of 440 is 30.0 %НКПР, the range that was refused above with threshold 2 at
             // 40.0. Here the thresholds come down to 10.0 and 20.0 in the same plan and it
             // passes, so the check compares the new thresholds with the new range.
             s.Values[Reg::RangeHigh] = 132;
             s.Values[Reg::Threshold1] = 100;
             s.Values[Reg::Threshold2] = 200;
         },
         false, QString()},
        // every bit of register 4 as the panel shows it for the firmware
        {"the reading blocking the panel hides (08.53)", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::StateWord] |= StateBit::BlockReadings; }, false,
         QStringLiteral("Блокировать показания при превышении порога №2: прибор #5 не позволяет изменить этот параметр.")},
        {"the reading blocking of older firmware", base(0x0603, 1),
         [](TDetectorSettings& s) { s.Values[Reg::StateWord] |= StateBit::BlockReadings; }, false, QString()},
        {"a relay mode, any firmware", base(0x0853, 1),
         [](TDetectorSettings& s) { s.Values[Reg::StateWord] |= StateBit::Relay2Closed; }, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDetectorSettings s = SettingsOfRead(c.target);
        c.change(s);
        // The target plays two parts: the settings are compared with it, and its gas and firmware
        // decide what may be changed. Address 5 is what the refusals name as #5.
        const TSettingsPlan plan = PlanSettingsWrite(s, 5, c.target, c.withLine);
        EXPECT_EQ(plan.Refusal, c.refusal);
        // A refusal must leave the plan without a single write, not with the writes that came
        // before the refused setting. Otherwise a caller that sent them would leave the detector
        // half changed.
        if (!c.refusal.isEmpty()) {
            EXPECT_TRUE(plan.Writes.empty());
            EXPECT_FALSE(plan.LineWrite);
        }
    }
    // the same settings: nothing differs, nothing to send
    const TRegisterSnapshot same = base(0x0853, 1);
    // withLine is true here, so the line settings are compared as well. They are equal too, and
    // the plan is then both Ok and Nothing: having nothing to send is no refusal.
    const TSettingsPlan none = PlanSettingsWrite(SettingsOfRead(same), 5, same, true);
    EXPECT_TRUE(none.Ok());
    EXPECT_TRUE(none.Diffs.empty());
    EXPECT_TRUE(none.Nothing());
}

// ------------------------------------------------------------------ the save

class SettingsSaveTest : public WriteFixture {
protected:
    // Builds a path inside the test's temporary folder. It creates neither the file nor a
    // subfolder, so a name such as "no/such/folder/x.json" gives a path that cannot be opened for
    // writing.
    QString Path(const QString& name) const { return dir.filePath(name); }

    // "Сохранить настройки…" of the right-clicked detector, the file name given,
    // run until the line is free again.
    void SaveFromMenu(int address, const QString& path)
    {
        WindowFixture::Select(address, Qt::RightButton);
        ASSERT_TRUE(form->MenuLog->isVisible());
        ASSERT_TRUE(form->ActSaveSettings->isVisible());
        // The menu is closed and the action triggered directly, so no open pop-up is left over the
        // window while the line runs. The visibility checks before it stand in for the user
        // finding the item.
        form->MenuLog->hide();
        // The dialogs' record is cleared first, so the texts a test compares afterwards come from
        // this save. The file name has to be queued before the trigger, since the action asks for
        // it. The ASSERT lines leave this helper alone on failure; the calling test goes on to its
        // own checks.
        dialogs.Clear();
        dialogs.saveNames.push_back(path);
        form->ActSaveSettings->trigger();
        // Both conditions are needed for the end: the line may be free of a run while a request is
        // still queued. The limit turns a save that hangs into a failure instead of an endless
        // test.
        ASSERT_TRUE(RunUntil([this] { return form->Line.Idle() && form->Modbus.RequestCount() == 0; }, 10000));
    }

    // A new folder for every test, as each test gets its own fixture object, and it is removed
    // with its contents when the object goes. Files of one test cannot make another pass.
    QTemporaryDir dir;
};

TEST_F(SettingsSaveTest, TheFileIsMadeOfAFreshReadOfTheDetector)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    AddDetector(SimModel::Sdv11, 6, 9400777);
    ScanAndRead(6);
    // changed at the detector after the panel last read it
    d.SetRegister(Reg::Threshold1, 123);
    // Sets the relay bit on top of the bits the register already has, so the state bits remain and
    // the masking of the saved value is tried on a live word.
    d.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(d.Register(Reg::StateWord) | StateBit::Relay2Closed));
    // Cleared after the scan and the changes, so that the requests counted below belong to the
    // save.
    d.ClearLog();

    const QString path = Path("five.json");
    SaveFromMenu(5, path);

    // Function 3 from register 0, 19 registers: one read covers everything the file needs. A file
    // made from what the panel remembered would show no request here and would miss the threshold
    // of 123 set above.
    EXPECT_EQ(RequestsTaken(d), (std::vector<WireRequest>{{3, 0, 19}}));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Настройки прибора сохранены в файл ") + path});
    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_EQ(dialogs.saveSpecs[0].DefaultExt, "json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject file = ParseJson(f.readAll());
    EXPECT_EQ(file["detector"].toObject()["serial"].toInt(), static_cast<int>(d.Serial()));
    // Compares the file with the simulated detector itself, register by register. The mask is
    // applied to the detector's side because the file holds the settings bits and leaves out the
    // rest of the word.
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
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Прибор не ответил: настройки не прочитаны.")});
    EXPECT_FALSE(QFile::exists(path));
    // Looks at the folder as well as the name: a partly written file or a temporary one under
    // another name would also break the rule that the save is whole or not at all.
    EXPECT_TRUE(dir.isValid() && QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SettingsSaveTest, AnotherDetectorAtTheAddressIsNotSavedUnderTheTreesName)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    // The serial changes after the scan, so the tree still has the old number at address 5 while
    // the answer to the fresh read carries the new one. The save has to compare the two before it
    // writes, or the file would describe a detector the user did not choose.
    d.SetSerial(9400999);
    const QString path = Path("other.json");
    SaveFromMenu(5, path);
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("По адресу 5 отвечает другой прибор (№ 09400999). Выполните поиск.")});
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SettingsSaveTest, AFileThatCannotBeWrittenIsToldBeforeTheDetectorIsAsked)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    SaveFromMenu(5, Path("no/such/folder/x.json"));
    // The target file is tried before the line is used, so a bad path costs no exchange with the
    // detector. The empty list also counts on ScanAndRead leaving no requests in the log.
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
    // The flag is what N1 and N2 must show at each address: hidden for #5 with old firmware,
    // visible for #6 with 08.53. The save action has to be visible for both. The menu is hidden at
    // the end of each pass, so the next right click opens it anew.
    for (const auto& [address, log] : {std::pair{5, false}, std::pair{6, true}}) {
        SCOPED_TRACE(address);
        WindowFixture::Select(address, Qt::RightButton);
        EXPECT_TRUE(form->MenuLog->isVisible());
        EXPECT_TRUE(form->ActSaveSettings->isVisible());
        EXPECT_EQ(form->N1->isVisible(), log);
        EXPECT_EQ(form->N2->isVisible(), log);
        form->MenuLog->hide();
    }
}

TEST_F(SettingsSaveTest, TheWindowClosedDuringTheReadLeavesNoFile)
{
    SimDetector& d = AddDetector(SimModel::Sdv11, 5);
    ScanAndRead(5);
    // The held-back answer leaves a gap between the request and the reply, and the window is
    // closed in that gap. SaveFromMenu is no use here, as it waits until the line is free.
    d.Faults.DelayUs = 500000;
    const QString path = Path("closed.json");
    WindowFixture::Select(5, Qt::RightButton);
    form->MenuLog->hide();
    dialogs.saveNames.push_back(path);
    form->ActSaveSettings->trigger();
    // Waits until the detector has taken the request. Closing earlier would test a read that had
    // not begun.
    ASSERT_TRUE(RunUntil([&] { return !d.Requests().empty(); }));
    form->close();
    // Keeps events running after the close, so that a late answer or a pending callback has its
    // chance to write the file. Checking at once would pass even if the file appeared a moment
    // later.
    RunFor(2000);
    EXPECT_FALSE(QFile::exists(path));
}

// ------------------------------------------------------------------ the write from a file

class SettingsWriteTest : public SettingsSaveTest {
protected:
    // "Записать настройки из файла…" of the right-clicked detector, run until the line
    // is free again.
    void WriteFromMenu(int address, const QString& path)
    {
        WindowFixture::Select(address, Qt::RightButton);
        ASSERT_TRUE(form->ActWriteSettings->isVisible());
        form->MenuLog->hide();
        dialogs.Clear();
        // The name the open dialog will give, queued before the trigger for the same reason as in
        // the save. The confirming question is answered by settingsAnswer and settingsWithLine,
        // which the tests set beforehand.
        dialogs.openNames.push_back(path);
        form->ActWriteSettings->trigger();
        ASSERT_TRUE(RunUntil([this] { return form->Line.Idle() && form->Modbus.RequestCount() == 0; }, 30000));
    }

    // The file saved from a detector, with fn applied to its JSON.
    QString Saved(int address, const QString& name, const std::function<void(QJsonObject&)>& fn = {})
    {
        const QString path = Path(name);
        // The save is a real one through the menu: it reads the detector over the line and clears
        // the dialogs' record. Tests that count requests therefore clear the detectors' logs after
        // calling Saved.
        SaveFromMenu(address, path);
        if (fn) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            QJsonObject json = QJsonDocument::fromJson(f.readAll()).object();
            f.close();
            fn(json);
            // Truncated on opening, so that a shorter JSON leaves no tail of the old text behind
            // it. The file object ends with this block and closes the file, so the whole text is
            // on disk before the path is used for a write.
            EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(json).toJson());
        }
        return path;
    }

    // Changes a register's raw value and leaves its "shown" words as saved. The write goes by the
    // value: a threshold set to 400 is later reported as 40.0 %НКПР although the saved words said
    // 30.0. A register the file does not have is passed over without an error.
    static void SetValue(QJsonObject& json, int reg, int value)
    {
        QJsonArray regs = json["registers"].toArray();
        for (int i = 0; i < regs.size(); ++i) {
            QJsonObject o = regs[i].toObject();
            if (o["register"].toInt() == reg) {
                // Qt's JSON objects and arrays are values, so o is a copy. It has to be put back
                // into the array, and the array back into the document, or the change would be
                // lost.
                o["value"] = value;
                regs[i] = o;
            }
        }
        json["registers"] = regs;
    }

    // The settings bits of a detector in the order of SettingsRegisters, ready to compare two
    // detectors. State and fault bits are masked out, as they may differ rightly. The line word is
    // left out by default because two detectors on one line have different addresses.
    static std::vector<int> Settings(const SimDetector& d, bool line = false)
    {
        std::vector<int> out;
        for (const std::uint16_t reg : SettingsRegisters())
            if (line || reg != Reg::LineSettings)
                out.push_back(d.Register(reg) & SettingsMaskOf(reg));
        return out;
    }

    // A detector of propane whose every setting differs from a new methane detector's.
    SimDetector& Source(int address)
    {
        SimDetector& d = AddDetector({.Model = SimModel::Sdv11, .Address = static_cast<std::uint8_t>(address),
                                      .Serial = 9400500, .GasRow = 2});
        // Values that propane can take: 150 lies within its 1…170 and is about 88 %НКПР, above the
        // thresholds of 15.0 and 30.0 set below. A source that broke these limits would have its
        // file refused before any write.
        d.SetRegister(Reg::RangeHigh, 150);
        d.SetRegister(Reg::Threshold1, 150);
        d.SetRegister(Reg::Threshold2, 300);
        d.SetRegister(Reg::MagnetConc, 400);
        d.SetRegister(Reg::Hysteresis, 30);
        d.SetRegister(Reg::ZeroZone, 20);
        d.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(d.Register(Reg::StateWord) | StateBit::Relay1Closed
                                                                 | StateBit::RelayDClosed));
        d.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(d.Register(Reg::FaultWord) | FaultBit::BlockRelay1));
        return d;
    }
};

TEST_F(SettingsWriteTest, SavedAndWrittenToASecondDetectorGivesEqualRegistersInThePanelsOrder)
{
    const SimDetector& source = Source(5);
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    Read(6);
    const QString path = Saved(5, "five.json");
    const std::vector<std::uint16_t> line{target.Register(Reg::LineSettings)};
    // A precondition: if the two detectors were equal from the start, the comparison after the
    // write would pass with nothing written.
    ASSERT_NE(Settings(source), Settings(target));
    target.ClearLog();

    WriteFromMenu(6, path);

    EXPECT_EQ(Settings(target), Settings(source));
    EXPECT_EQ(target.Register(Reg::LineSettings), line[0]);  // not asked for
    // the read, the panel's option order (threshold 1 first: the new threshold 1, 150,
    // lies below the detector's threshold 2, 400), the gas, the range, then the read-back
    const std::vector<WireRequest> expected{
        {3, 0, 19},
        {6, Reg::MagnetConc, 400},
        {6, Reg::Threshold1, 150},
        {6, Reg::Threshold2, 300},
        {6, Reg::Hysteresis, 30},
        {6, Reg::ZeroZone, 20},
        {6, Reg::FaultWord, static_cast<std::uint16_t>((target.Register(Reg::FaultWord)))},
        {6, Reg::StateWord, static_cast<std::uint16_t>(target.Register(Reg::StateWord))},
        {6, Reg::GasIndex, 2},
        {6, Reg::RangeHigh, 150},
        {3, 0, 19},
    };
    // The values expected for registers 5 and 4 are taken from the target after the write, so this
    // list checks their place and their number. Their settings bits are proved by the comparison
    // of Settings above.
    EXPECT_EQ(RequestsTaken(target), expected);
    ASSERT_EQ(dialogs.settingsQuestions.size(), 1u);
    const TSettingsQuestion& q = dialogs.settingsQuestions[0];
    QStringList rows;
    // Flattens each row of the question to one line, so a failed check can print them together.
    // The old value is the target's, from the fresh read, and the new one is the file's.
    for (const TSettingsRow& r : q.Rows)
        rows << r.Label + ": " + r.Old + " -> " + r.New;
    EXPECT_TRUE(rows.contains("Порог №1: 20.0 %НКПР -> 15.0 %НКПР")) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains("Газ: Метан (CH4) -> Пропан (C3H8)")) << rows.join('\n').toStdString();
    EXPECT_TRUE(rows.contains("Реле №1: Нормально разомкнутое -> Нормально замкнутое"));
    // The address is among the rows although it is not written in this test: the user has to see
    // the line settings in the question to decide whether to take them along.
    EXPECT_TRUE(rows.contains("Адрес: 6 -> 5"));
    EXPECT_TRUE(q.OfferLine);
    ASSERT_EQ(dialogs.Texts().size(), 1);
    EXPECT_TRUE(dialogs.LastText().startsWith("Настройки прибора #6 записаны и проверены.")) << dialogs.LastText().toStdString();
}

TEST_F(SettingsWriteTest, OnlyWhatDiffersIsWrittenAndTheSameSettingsWriteNothing)
{
    SimDetector& d = AddDetector({.Model = SimModel::Sdv11, .Address = 5});
    ASSERT_TRUE(Scan());
    const QString path = Saved(5, "five.json");
    // The file was saved with hysteresis 20, and the detector now has 44. That is the one
    // difference, so one write of 20 to register 12 is expected between the read and the
    // read-back.
    d.SetRegister(Reg::Hysteresis, 44);
    d.ClearLog();
    WriteFromMenu(5, path);
    EXPECT_EQ(RequestsTaken(d), (std::vector<WireRequest>{{3, 0, 19}, {6, Reg::Hysteresis, 20}, {3, 0, 19}}));

    // The same file a second time, now with nothing to change. The fresh read is still made, since
    // only it can show the match, but there is no question, no write and no read-back.
    d.ClearLog();
    WriteFromMenu(5, path);
    EXPECT_EQ(RequestsTaken(d), (std::vector<WireRequest>{{3, 0, 19}}));
    EXPECT_EQ(dialogs.Texts(), QStringList{QStringLiteral("Настройки прибора совпадают с файлом. Ничего не записано.")});
    EXPECT_TRUE(dialogs.settingsQuestions.empty());
}

TEST_F(SettingsWriteTest, ARefusedValueStopsTheSequenceAndNamesItsRegister)
{
    Source(5);
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    const QString path = Saved(5, "five.json");
    // A Modbus write of one register is confirmed by an answer that repeats the value. This
    // detector repeats 99 where 30 was sent, and the panel must take that as a refusal.
    target.Faults.EchoValues[Reg::Hysteresis] = 99;
    target.ClearLog();
    WriteFromMenu(6, path);
    // Register 12 is in the list because its write was sent; registers 13, 5, 4, 3 and 8, which
    // would follow, are not. The report has to keep the two apart: 11, 9 and 10 as written, 12 as
    // not accepted.
    EXPECT_EQ(RegistersWritten(target), (std::vector<int>{11, 9, 10, 12}));
    EXPECT_EQ(ReadsTaken(target), 1);  // no read-back after a refusal
    const QString text = dialogs.LastText();
    EXPECT_TRUE(text.contains("не принял: Гистерезис (регистр 12)")) << text.toStdString();
    EXPECT_TRUE(text.contains("Записано: Концентрация для магнитной градуировки (регистр 11), Порог №1 (регистр 9), "
                              "Порог №2 (регистр 10).")) << text.toStdString();
}

// A lost port or "Стоп" while a write is on the line: nothing more is sent, and the
// report names what was confirmed and what was not.
TEST_F(SettingsWriteTest, AnInterruptedWriteNamesWhatWasWritten)
{
    const struct {
        const char* name;
        std::function<void()> interrupt;
        QString says;
    } cases[] = {
        {"Стоп",
         [this] {
             EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
             form->ActStop->trigger();
         },
         "(остановлено пользователем)"},
        {"port lost", [this] { ports.Unplug(PortName); }, "(порт потерян)"},  // the last: the port stays gone
    };
    Source(5);
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    const QString path = Saved(5, "five.json");
    target.Faults.DelayUs = 200000;
    // A copy of all the registers before the first case, not a view of them. Without it the second
    // case would find the first two registers already equal to the file and would send fewer
    // writes.
    const auto before = target.Registers();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::uint16_t reg : SettingsRegisters())
            target.SetRegister(reg, before[reg]);  // what the case before wrote goes
        target.ClearLog();
        // The menu steps are spelled out because WriteFromMenu would wait for the end of the
        // write, and the interruption has to come in the middle.
        WindowFixture::Select(6, Qt::RightButton);
        form->MenuLog->hide();
        dialogs.Clear();
        dialogs.openNames.push_back(path);
        form->ActWriteSettings->trigger();
        // while the third write is on the line
        ASSERT_TRUE(RunUntil([&] { return RegistersWritten(target).size() == 3; }, 30000));
        // The third write, register 10, has been taken but its answer is held back by the delay.
        // The panel therefore knows that 11 and 9 were confirmed and cannot know about 10, which
        // is why the report lists it as without confirmation.
        c.interrupt();
        // Time for whatever might still be sent. The list of three registers below then shows that
        // the sequence ended and did not merely pause.
        RunFor(3000);
        EXPECT_TRUE(form->Line.Idle());
        EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
        EXPECT_EQ(RegistersWritten(target), (std::vector<int>{11, 9, 10}));
        QString report;
        // Picks the report by its opening words, because an interruption may bring up other
        // messages as well.
        for (const QString& t : dialogs.Texts())
            if (t.startsWith("Запись настроек прибора #6 прервана"))
                report = t;
        EXPECT_TRUE(report.contains(c.says)) << dialogs.Texts().join('\n').toStdString();
        EXPECT_TRUE(report.contains("Записано: Концентрация для магнитной градуировки (регистр 11), Порог №1 (регистр "
                                    "9). Без подтверждения: Порог №2 (регистр 10)."))
            << report.toStdString();
    }
}

TEST_F(SettingsWriteTest, FilesThatCannotBeWrittenAreRefusedWithNothingWritten)
{
    AddDetector({.Model = SimModel::Sdv12, .Address = 4});
    Source(5);
    // The order of these calls matters: the loop below takes this detector as the third of
    // bus.Detectors(). One more detector added before it would shift the index.
    AddDetector({.Model = SimModel::Sdv11, .Address = 7, .OldFirmware = true});
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    QFile garbage(Path("garbage.json"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("{\"format\": \"something else\"}");
    garbage.close();
    // reads tells how far a case gets. With 0 the file is refused by its own contents and the
    // detector is not asked; with 1 the refusal needs the fresh read, as it depends on family,
    // firmware, gas or present values. The saves in the table run before the loop starts, each
    // under its own file name.
    const struct {
        const char* name;
        QString path;
        QString says;
        int reads;
    } cases[] = {
        {"another family", Saved(4, "twelve.json"), "Настройки прибора СДВ-12 нельзя записать в прибор #6 (СДВ-11).", 1},
        {"not a settings file", Path("garbage.json"), QStringLiteral("Файл не является файлом настроек прибора"), 0},
        {"no file", Path("none.json"), "", 0},
        {"beyond the limits", Saved(5, "limits.json", [](QJsonObject& j) { SetValue(j, Reg::Threshold1, 1001); }),
         "Порог №1: значение 1001 вне пределов 0…1000.", 1},
        {"a gas of the newer catalogue", Saved(5, "gas.json", [](QJsonObject& j) { SetValue(j, Reg::GasIndex, 70); }),
         "не входит в каталог прибора #7", 1},
        {"a register's other bits", Saved(5, "bits.json", [](QJsonObject& j) { SetValue(j, Reg::StateWord, 0x0001); }),
         QStringLiteral("Файл не является файлом настроек прибора"), 0},
        // the reading blocking, which the panel hides for this firmware: no 4:= frame
        {"the reading blocking the panel hides",
         Saved(5, "block.json", [](QJsonObject& j) { SetValue(j, Reg::StateWord, StateBit::BlockReadings); }),
         QStringLiteral("Блокировать показания при превышении порога №2: прибор #6 не позволяет изменить этот параметр."), 1},
        {"a range below threshold 2", Saved(5, "range.json",
                                            [](QJsonObject& j) {
                                                // 51 of propane's 170 is 30.0 %НКПР. Threshold 1 at
                                                // 20.0 is below it and threshold 2 at 40.0 is above,
                                                // so the refusal can name threshold 2 alone.
                                                SetValue(j, Reg::RangeHigh, 51);  // 30.0 %НКПР of propane
                                                SetValue(j, Reg::Threshold1, 200);
                                                SetValue(j, Reg::Threshold2, 400);
                                            }),
         "Порог №2 40.0 %НКПР не ниже нового диапазона 30.0 %НКПР: сигнализация не сработает.", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name chooses the detector: a name that starts with "a gas" goes to #7 with
        // the old firmware, the others go to #6. Renaming a case can therefore change what it
        // tests.
        const int address = QString(c.name).startsWith("a gas") ? 7 : 6;
        const SimDetector& d = address == 7 ? *bus.Detectors()[2] : target;
        // Every log is cleared for each case, since the saves of the table and the case before
        // have left requests behind.
        for (const auto& det : bus.Detectors())
            det->ClearLog();
        WriteFromMenu(address, c.path);
        EXPECT_TRUE(RegistersWritten(d).empty());
        EXPECT_EQ(ReadsTaken(d), c.reads);
        ASSERT_FALSE(dialogs.Texts().isEmpty());
        EXPECT_TRUE(dialogs.LastText().contains(c.says)) << dialogs.LastText().toStdString();
        EXPECT_TRUE(dialogs.LastText().contains(QStringLiteral("Ничего не записано."))) << dialogs.LastText().toStdString();
        EXPECT_TRUE(dialogs.settingsQuestions.empty());
    }
}

TEST_F(SettingsWriteTest, TheAddressIsWrittenLastAndOnlyWhenAskedFor)
{
    Source(5);
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    // The file asks for address 9 and leaves speed, parity and stop bit as they were, so after the
    // write the panel can still reach the detector on the same line.
    const QString path =
        Saved(5, "five.json", [](QJsonObject& j) { SetValue(j, Reg::LineSettings, LineWord::Make(9, 4, 2, 0)); });
    target.ClearLog();
    // Answers the question with the line settings included. Without this flag the address in the
    // file is shown and not written, as the first write test proves.
    dialogs.settingsWithLine = true;
    WriteFromMenu(6, path);
    const std::vector<int> written = RegistersWritten(target);
    ASSERT_FALSE(written.empty());
    // The line word must be last because the detector answers at its new address from then on, and
    // anything still to be sent to #6 would find nobody. It is written once, as a repeat would go
    // to the old address.
    EXPECT_EQ(written.back(), Reg::LineSettings);
    EXPECT_EQ(std::count(written.begin(), written.end(), Reg::LineSettings), 1);
    EXPECT_EQ(target.Address(), 9);
    // the read-back went to the old address, before the address changed
    EXPECT_EQ(RequestsTaken(target).at(RequestsTaken(target).size() - 2), (WireRequest{3, 0, 19}));
    // The tree has to follow the detector: the node is found under 9 and no longer under 6,
    // without a new scan.
    EXPECT_NE(Node(9), nullptr);
    EXPECT_EQ(Node(6), nullptr);
}

TEST_F(SettingsWriteTest, CancelledWritesNothing)
{
    Source(5);
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    ASSERT_TRUE(Scan());
    const QString path = Saved(5, "five.json");
    target.ClearLog();
    dialogs.settingsAnswer = false;
    WriteFromMenu(6, path);
    // The read comes before the question, because its rows need the detector's present values.
    // After the refusal there is no write, and no read-back either, as there is nothing to check.
    EXPECT_EQ(RequestsTaken(target), (std::vector<WireRequest>{{3, 0, 19}}));
    EXPECT_EQ(dialogs.settingsQuestions.size(), 1u);
}

// ------------------------------------------------------------------ copy to several

class SettingsCopyTest : public SettingsWriteTest {
protected:
    // "Копировать настройки на…" of the right-clicked detector to the detectors named.
    void CopyFromMenu(int address, const QStringList& to)
    {
        WindowFixture::Select(address, Qt::RightButton);
        ASSERT_TRUE(form->ActCopySettings->isVisible());
        form->MenuLog->hide();
        dialogs.Clear();
        // The names ticked in the dialog that offers the detectors. They must match the tree's
        // texts exactly, so the tests build them with Name.
        dialogs.chooseNames = to;
        form->ActCopySettings->trigger();
    }
    // CopyFromMenu returns while the copy is still running, so a test can interrupt it; this is
    // the separate wait for its end. The limit is longer than for a single write, as several
    // detectors are written in turn.
    void RunCopy() { ASSERT_TRUE(RunUntil([this] { return !form->Line.CurrentRun(); }, 60000)); }
    // The copy from #5 to #6 and #7 under way, #6 slow to answer: it has taken two
    // writes. Null when it did not get there. records: forgotten once the tree is read.
    std::pair<SimDetector*, SimDetector*> CopyToTwoUnderWay(std::vector<TJournalRecord>* records = nullptr)
    {
        // Failures come back as a null pair because a function with a result cannot use ASSERT.
        // The caller has to check both pointers before it uses them.
        Source(5);
        SimDetector& a = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
        SimDetector& b = AddDetector({.Model = SimModel::Sdv11, .Address = 7, .Serial = 9400700});
        if (!Scan())
            return {nullptr, nullptr};
        for (const auto& d : bus.Detectors())
            d->ClearLog();
        if (records)
            records->clear();
        // Slowed down after the scan, so the scan keeps its normal pace. The delay gives the test
        // time to act while #6 is being written and #7 has not been reached.
        a.Faults.DelayUs = 100000;
        CopyFromMenu(5, {Name(6, 9400600), Name(7, 9400700)});
        if (!RunUntil([&] { return RegistersWritten(a).size() == 2; }, 30000))
            return {nullptr, nullptr};
        return {&a, &b};
    }
    // The tree's text for a detector, for example "#6 : 09400600 (СДВ-11)". The leading 0 is put
    // in by hand, which fits the seven-digit serials used here and gives eight digits.
    static QString Name(int address, int serial, const char* family = "СДВ-11")
    {
        return QStringLiteral("#%1 : 0%2 (%3)").arg(address).arg(serial).arg(family);
    }
};

TEST_F(SettingsCopyTest, TheReadingBlockingOfAnOlderDetectorIsNotCopiedToFirmwareThatHidesIt)
{
    // the source shows "Блокировать показания при превышении порога №2" and has it set;
    // the target's firmware 08.53 hides it
    SimDetector& older = AddDetector({.Model = SimModel::Sdv11, .Address = 5, .Serial = 9400500, .OldFirmware = true});
    older.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(older.Register(Reg::StateWord) | StateBit::BlockReadings));
    SimDetector& target = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600, .Firmware = 0x0853});
    ASSERT_TRUE(Scan());
    target.ClearLog();
    CopyFromMenu(5, {Name(6, 9400600)});
    RunCopy();
    for (const WireRequest& r : RequestsTaken(target))
        EXPECT_FALSE(r.Function == 6 && r.Reg == Reg::StateWord) << r.Value;  // no 4:= frame at all
    EXPECT_EQ(target.Register(Reg::StateWord) & StateBit::BlockReadings, 0);
    // The refusal may be told in the final summary or in the text of the question, so both are
    // searched. What matters is that the user is told, beside the proof above that no write of
    // register 4 was sent.
    QString told = dialogs.Texts().join(QLatin1Char('\n'));
    for (const TSettingsQuestion& q : dialogs.settingsQuestions)
        told += QLatin1Char('\n') + q.Text;
    EXPECT_TRUE(told.contains(QStringLiteral("Блокировать показания при превышении порога №2: прибор #6 не позволяет изменить этот параметр.")))
        << told.toStdString();
}

TEST_F(SettingsCopyTest, ThreeDetectorsOneRefusesAndTheSummarySaysExactlyThat)
{
    const SimDetector& source = Source(5);
    SimDetector& a = AddDetector({.Model = SimModel::Sdv11, .Address = 6, .Serial = 9400600});
    SimDetector& b = AddDetector({.Model = SimModel::Sdv11, .Address = 7, .Serial = 9400700});
    SimDetector& c = AddDetector({.Model = SimModel::Sdv11, .Address = 8, .Serial = 9400800});
    AddDetector({.Model = SimModel::Sdv12, .Address = 9, .Serial = 9500900});
    ASSERT_TRUE(Scan());
    // #7 answers the hysteresis write with a wrong value, as in the single write above. It stands
    // between two detectors that accept everything, so the test shows that a refusal ends the work
    // on #7 and the copy goes on to #8.
    b.Faults.EchoValues[Reg::Hysteresis] = 99;
    const std::uint16_t lineA = a.Register(Reg::LineSettings);
    for (const auto& d : bus.Detectors())
        d->ClearLog();

    CopyFromMenu(5, {Name(6, 9400600), Name(7, 9400700), Name(8, 9400800), Name(9, 9500900, "СДВ-12")});
    RunCopy();

    // every other detector of the tree offered
    EXPECT_EQ(dialogs.detectorsOffered.size(), 4);
    // one question with the differences of each detector that can take them
    ASSERT_EQ(dialogs.settingsQuestions.size(), 1u);
    const TSettingsQuestion& q = dialogs.settingsQuestions[0];
    EXPECT_FALSE(q.OfferLine);
    std::set<QString> asked;
    for (const TSettingsRow& r : q.Rows) {
        asked.insert(r.Detector);
        EXPECT_FALSE(r.Line);
    }
    // #9 has no rows, since a plan for another family cannot be made. It is named in the
    // question's text with the reason instead, so the user knows before answering that it will be
    // left out.
    EXPECT_EQ(asked, (std::set<QString>{Name(6, 9400600), Name(7, 9400700), Name(8, 9400800)}));
    EXPECT_TRUE(q.Text.contains("#9 : 09500900 (СДВ-12) — Настройки прибора СДВ-11 нельзя записать")) << q.Text.toStdString();

    EXPECT_EQ(Settings(a), Settings(source));
    EXPECT_EQ(Settings(c), Settings(source));
    EXPECT_EQ(a.Register(Reg::LineSettings), lineA);  // never the address and line settings
    EXPECT_EQ(RegistersWritten(b), (std::vector<int>{11, 9, 10, 12}));
    // The fifth detector added is #9, refused before any write.
    EXPECT_TRUE(RegistersWritten(*bus.Detectors()[4]).empty());
    ASSERT_EQ(dialogs.Texts().size(), 1);
    const QString summary = dialogs.LastText();
    // Heading and names are compared with their line breaks, so a name under the wrong heading
    // fails the test. #7 took registers 11, 9 and 10 before it refused, which makes it "part" and
    // not "refused".
    EXPECT_TRUE(summary.contains("Приняли всё:\n" + Name(6, 9400600) + "\n" + Name(8, 9400800) + "\n")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Приняли часть:\n" + Name(7, 9400700) + " — ")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("не принял: Гистерезис (регистр 12)")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Отказ:\n" + Name(9, 9500900, "СДВ-12") + " — ")) << summary.toStdString();
    EXPECT_FALSE(summary.contains("Не записаны:")) << summary.toStdString();
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
}

TEST_F(SettingsCopyTest, StopEndsTheCopyAndNamesWhatWasNotWritten)
{
    const auto [pa, pb] = CopyToTwoUnderWay();
    ASSERT_TRUE(pa && pb);
    SimDetector& a = *pa;
    SimDetector& b = *pb;
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActStop);
    form->ActStop->trigger();
    RunCopy();
    RunFor(2000);
    // Two writes had been taken when the stop came, and a third may already have been on its way.
    // More than three would mean that the copy went on after the stop.
    EXPECT_LE(RegistersWritten(a).size(), 3u);
    EXPECT_TRUE(RegistersWritten(b).empty());
    const QString summary = dialogs.LastText();
    EXPECT_TRUE(summary.contains("прервано")) << summary.toStdString();
    // #7 was chosen and never begun, so it needs a heading of its own: the user must learn that
    // its settings are still the old ones.
    EXPECT_TRUE(summary.contains("Не записаны:\n" + Name(7, 9400700))) << summary.toStdString();
    EXPECT_TRUE(form->Line.Idle());
}

// A port lost under the copy reaches it once: its write ends, nothing is sent after,
// the summary is told once, and each detector it wrote to has one journal record.
TEST_F(SettingsCopyTest, APortLostEndsTheCopyOnceAndEachDetectorWrittenHasItsRecord)
{
    auto journal = std::make_shared<TMemoryJournal>();
    journal->Settings.insert(QStringLiteral("engineer"), QStringLiteral("Петров П.П."));
    // The journal is set for the whole program, not for this window, so it has to be in place
    // before the copy begins. The test keeps its own pointer to read the records afterwards.
    SetProgramJournal(journal);
    // The helper empties the records once the scan is done, so those counted below come from the
    // copy.
    const auto [pa, pb] = CopyToTwoUnderWay(&journal->Records);
    ASSERT_TRUE(pa && pb);
    SimDetector& a = *pa;
    SimDetector& b = *pb;
    ports.Unplug(PortName);
    RunCopy();
    RunFor(3000);
    EXPECT_LE(RegistersWritten(a).size(), 3u);
    EXPECT_TRUE(RegistersWritten(b).empty());
    const QStringList shown = dialogs.Texts();
    // Counts the summaries among all the messages, as the lost port may bring a message of its
    // own. A second summary would mean that the loss reached the copy twice.
    const auto summaries = std::count_if(shown.begin(), shown.end(), [](const QString& t) {
        return t.startsWith(QStringLiteral("Копирование настроек прибора"));
    });
    EXPECT_EQ(summaries, 1) << shown.join('|').toStdString();
    EXPECT_TRUE(dialogs.LastText().contains("прервано")) << dialogs.LastText().toStdString();
    // One record for #6, which had been written to, and none for #7, which was not reached.
    ASSERT_EQ(journal->Records.size(), 1u);
    const TJournalRecord& r = journal->Records.front();
    EXPECT_EQ(r.Action, TJournalAction::SettingsCopied);
    EXPECT_EQ(r.Address, 6);
    EXPECT_EQ(r.Serial, 9400600);
    EXPECT_EQ(r.Result, TJournalResult::Failed);
    // At least two changes, since two writes had been taken before the port went; a third may have
    // been sent. The first two have to follow the order in which the detector received them.
    ASSERT_GE(r.Changes.size(), 2u);
    EXPECT_EQ(r.Changes[0].Register, RegistersWritten(a)[0]);
    EXPECT_EQ(r.Changes[1].Register, RegistersWritten(a)[1]);
    EXPECT_EQ(form->BtFind->defaultAction(), form->ActFind);
    // Takes the journal out again, so that tests run later in the same program do not write their
    // records into it.
    SetProgramJournal(nullptr);
}

}  // namespace
}  // namespace sdv::test
