#pragma once
// A detector's settings as a file: everything the device panel can write to a
// detector (the option word and relay options of registers 4 and 5, thresholds,
// magnetic-calibration concentration, hysteresis, zero zone, gas, unit, range, the
// address and line settings of register 0), taken from one read of the detector, with
// its identity and the date. The file is JSON, versioned, each register value with
// what the panel shows for it beside it, so that a person can read two files and
// compare them. The write of such settings to a detector: SettingsPlan.h, included
// here for the users of both.

#include "device/Catalog.h"
#include "device/Device.h"
#include "device/Reading.h"
#include "link/Bytes.h"
#include "operations/core/SettingsPlan.h"
#include "operations/core/WritePlan.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace sdv {

// What marks a file as this program's settings file, and the version of its layout.
inline const QString SettingsFileFormat = QStringLiteral("sdvtool-settings");
inline constexpr int SettingsFileVersion = 1;
// "*.json" in the file dialogs.
inline const QString SettingsFileExt = QStringLiteral("json");

namespace SettingsText {
inline const QString SaveCaption = QStringLiteral("Сохранить настройки…");
inline const QString SaveTitle = QStringLiteral("Сохранить настройки прибора");
inline const QString LoadTitle = QStringLiteral("Записать настройки из файла");
inline QString LoadQuestion(const QString& detector, const QString& path)
{
    return QStringLiteral("Прибор %1, файл %2.\nБудут записаны отличия (сейчас → будет записано), каждое "
                          "с подтверждением прибора, затем прибор будет прочитан и проверен.")
        .arg(detector, path);
}
inline const QString FileFilter = QStringLiteral("Настройки прибора (*.json)|*.json|Все файлы (*.*)|*.*");
// The read a settings file is made of went unanswered or was refused.
inline const QString NotRead = QStringLiteral("Прибор не ответил: настройки не прочитаны.");
// A detector answered with another serial number than the tree's.
inline QString OtherDetector(int address, std::int32_t serial)
{
    return QStringLiteral("По адресу %1 отвечает другой прибор (№ 0%2). Выполните поиск.").arg(address).arg(serial);
}
inline QString Saved(const QString& path) { return QStringLiteral("Настройки прибора сохранены в файл ") + path; }
// A file that is not a settings file of this program, or of a layout it does not know.
inline const QString BadFile = QStringLiteral("Файл не является файлом настроек прибора");
inline QString OtherFamily(const QString& fileFamily, const QString& detector, const QString& family)
{
    return QStringLiteral("Настройки прибора %1 нельзя записать в прибор %2 (%3).").arg(fileFamily, detector, family);
}
inline QString GasNotInCatalogue(const QString& gas, const QString& detector)
{
    return QStringLiteral("Газ %1 не входит в каталог прибора %2.").arg(gas, detector);
}
inline QString BeyondLimits(const QString& label, int value, int low, int high)
{
    return low == high ? QStringLiteral("%1: неверное значение %2.").arg(label).arg(value)
                       : QStringLiteral("%1: значение %2 вне пределов %3…%4.").arg(label).arg(value).arg(low).arg(high);
}
inline QString NotWritable(const QString& label, const QString& detector)
{
    return QStringLiteral("%1: прибор %2 не позволяет изменить этот параметр.").arg(label, detector);
}
inline QString ReadBackDiffers(const QString& label, const QString& wanted, const QString& found)
{
    return QStringLiteral("%1: записано %2, в приборе %3").arg(label, wanted, found);
}
inline const QString NothingWritten = QStringLiteral("Ничего не записано.");
inline const QString CopyTitle = QStringLiteral("Копировать настройки на…");
inline const QString NoOtherDetectors = QStringLiteral("В дереве нет других приборов.");
inline QString CopyQuestion(const QString& source, const QStringList& refused)
{
    QString text = QStringLiteral("Настройки прибора %1 (без адреса и настроек связи) будут записаны в приборы ниже, "
                                  "в каждый по очереди, с проверкой.")
                       .arg(source);
    if (!refused.isEmpty())
        text += QStringLiteral("\nНе будут записаны:\n") + refused.join(QLatin1Char('\n'));
    return text;
}
inline const QString SameSettings = QStringLiteral("Настройки прибора совпадают с файлом. Ничего не записано.");
}  // namespace SettingsText

// The settings bits of the words: relay modes and the reading blocking of register 4,
// the relay blockings and the unit of register 5.
namespace SettingsMask {
inline constexpr std::uint16_t StateWord = 0x1D00;
inline constexpr std::uint16_t FaultWord = 0x8C00;
}  // namespace SettingsMask

// One setting as the panel shows it: its caption there, the register and the bits of
// it that hold the setting.
struct TSettingItem {
    QString Label;
    std::uint16_t Reg = 0;
    std::uint16_t Mask = 0xFFFF;
    bool Line = false;  // part of the address and line settings
};
// Every setting, in the order the panel's writes send them: the option sequence
// (magnet, thresholds, hysteresis, zero zone, blockings, relays, unit, gas), the
// range, and the address and line settings last.
const std::vector<TSettingItem>& SettingItems();

// The registers a settings file holds, in the order the panel's writes send them.
const std::vector<std::uint16_t>& SettingsRegisters();
// The bits of a register that are settings (0 for a register that holds none).
std::uint16_t SettingsMaskOf(std::uint16_t reg);

// A detector's registers decoded into typed values, and the record a read of them leaves
// (its family from the serial number the registers hold).
struct TDecodedDetector {
    TReading Reading;
    TDevice Device;
};
TDecodedDetector DecodeDetector(int address, const TRegisterSnapshot& registers);

// The text the panel shows for a setting of the decoded registers: "20.0 %НКПР",
// "Нормально замкнутое", "да", "Метан (CH4)", "19200", ... (a decimal point whatever
// the locale).
QString ShownSetting(const TReading& reading, const TSettingItem& item);
inline QString ShownSetting(const TDecodedDetector& decoded, const TSettingItem& item)
{
    return ShownSetting(decoded.Reading, item);
}

// The settings file of a detector's read: the identity (family, serial number,
// firmware, the address it was read at), the date and the settings registers with
// their shown values.
QByteArray SettingsFileJson(int address, const TRegisterSnapshot& registers, const QDateTime& saved);

// ------------------------------------------------------------------ reading a file

// The settings a file holds: the identity of the detector it was saved from, the
// catalogue its gas row belongs to, and the settings bits of each settings register.
struct TDetectorSettings {
    QString Family;
    std::int32_t Serial = 0;
    std::uint16_t Firmware = 0;
    bool LegacyCatalogue = false;
    TRegisterSnapshot Values{};
};
// The same taken from a read of a detector (a copy's source).
TDetectorSettings SettingsOfRead(const TRegisterSnapshot& registers);

struct TSettingsFileRead {
    bool Ok = false;
    QString Error;  // why the file is not taken, for the user
    TDetectorSettings Settings;
};
// A settings file of this program, read whole; anything else (no JSON, another
// program's, a newer version, a register missing or with bits beyond its settings)
// is refused with the reason.
TSettingsFileRead ParseSettingsFile(const QByteArray& data);
TSettingsFileRead ReadSettingsFile(const QString& path);

}  // namespace sdv
