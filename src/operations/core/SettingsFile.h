#pragma once
// A detector's settings as a file: everything the device panel can write to a
// detector (the option word and relay options of registers 4 and 5, thresholds,
// magnetic-calibration concentration, hysteresis, zero zone, gas, unit, range, the
// address and line settings of register 0), taken from one read of the detector, with
// its identity and the date. The file is JSON, versioned, each register value with
// what the panel shows for it beside it, so that a person can read two files and
// compare them.

#include "device/Catalog.h"
#include "device/Device.h"
#include "device/PanelState.h"
#include "link/Bytes.h"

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
inline const QString FileFilter = QStringLiteral("Настройки прибора (*.json)|*.json|Все файлы (*.*)|*.*");
// The read a settings file is made of went unanswered or was refused.
inline const QString NotRead = QStringLiteral("Прибор не ответил: настройки не прочитаны.");
// A detector answered with another serial number than the tree's.
inline QString OtherDetector(int address, std::int32_t serial)
{
    return QStringLiteral("По адресу %1 отвечает другой прибор (№ 0%2). Выполните поиск.").arg(address).arg(serial);
}
inline QString Saved(const QString& path) { return QStringLiteral("Настройки прибора сохранены в файл ") + path; }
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

// A detector's registers decoded as the device panel shows them (its family from the
// serial number the registers hold).
struct TDecodedDetector {
    TDevice Device;
    TPanelState Panel = DesignPanelState();
};
TDecodedDetector DecodeDetector(int address, const TRegisterSnapshot& registers);

// The family name of a serial number ("?" for none).
QString SettingsFamilyName(std::int32_t serial);

// The text the panel shows for a setting of the decoded registers: "20.0 %НКПР",
// "Нормально замкнутое", "да", "Метан (CH4)", "19200", ... (a decimal point whatever
// the locale).
QString ShownSetting(const TDecodedDetector& decoded, const TSettingItem& item);

// The settings file of a detector's read: the identity (family, serial number,
// firmware, the address it was read at), the date and the settings registers with
// their shown values.
QByteArray SettingsFileJson(int address, const TRegisterSnapshot& registers, const QDateTime& saved);

// What a save, a write from a file or a copy leaves for the service journal, one
// record per detector.
struct TSettingsRecord {
    enum class TKind : std::uint8_t { Saved, Written, Copied } Kind = TKind::Saved;
    int Address = 0;
    std::int32_t Serial = 0;
    QString File;        // the file saved or written from (empty for a copy)
    bool Complete = false;
    QString Outcome;     // what the user was told
};
// The journal's entry point for these records. The program keeps no journal yet: a
// journal sets it, and every save, write and copy calls it through JournalSettings.
extern std::function<void(const TSettingsRecord&)> SettingsJournal;
void JournalSettings(const TSettingsRecord& record);

}  // namespace sdv
