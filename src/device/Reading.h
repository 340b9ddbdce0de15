#pragma once
// A detector's read of registers 0..18 decoded once into typed values: numbers with
// their units and decimals, bits as flags, the line settings as a speed, parity and
// stop bits. Whatever records, prints or compares a detector's values starts from a
// TReading (the command line's read, watch and JSON, the journal's as-found, as-left,
// before and after, the reports, the settings files); the device panel, which also
// decodes the echo of a single write into what it shows, makes its texts with the same
// functions of the typed values below. Nothing reads a number back from a text made
// for the eye.
//
// A value is the register's exact value scaled (register 6 = 12345 with two decimals
// is 123.45, never a rounded text); Decimals says how the panel shows it.

#include "device/Catalog.h"
#include "device/DetectorId.h"
#include "device/Device.h"
#include "device/RegisterMap.h"
#include "link/Bytes.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

// A number with its unit.
struct TQuantity {
    double Value = 0.0;
    QString Unit;      // "%НКПР", "млн-1", "%об.", "мг/м3", "мА", "°C"; empty: none
    int Decimals = 0;  // as the panel shows it (the fewest a text of it has)
};

// Register 0.
struct TLineSettingsValue {
    int Address = 0;
    std::optional<std::uint32_t> Baud;  // none: a code the panel has no entry for
    std::optional<int> ParityIndex;     // 0 none, 1 odd, 2 even
    std::optional<int> StopBits;        // 1 or 2
    // The panel's list indexes (none: the code has no entry).
    std::optional<int> BaudIndex() const;
    std::optional<int> StopBitsIndex() const;
};

struct TReading {
    TDetectorId Detector;           // the line it was read on (as the caller names it), address, serial
    TRegisterSnapshot Registers{};  // what came, unchanged
    std::optional<std::uint32_t> Family;  // none: a serial number of no family
    QString Model;                  // "СДВ-11", "KRT-1D", ...
    std::uint16_t Firmware = 0;     // register 16
    TGasCatalog Catalog;            // chosen by the firmware test
    int GasRow = -1;                // register 3
    QString Gas;                    // the row's name as the gas list shows it
    QString Formula;                // the row's formula
    int UnitIndex = 0;              // register 5 bit 15: 0 the row's first unit, 1 its second
    std::uint8_t UnitCode = 0;      // of the unit in use
    QString Unit;                   // its text ("%НКПР", "млн-1", ...)
    float UnitFactor = 0.0f;        // first to second unit, as register 8 sets it for the gas

    // Every value is given; ConcentrationShown and ConcentrationValid tell when the
    // concentration means something (in the current-output setting mode register 6
    // holds the level held, in fault the sensor's value is not to be trusted).
    TQuantity Concentration;
    TQuantity Range;
    TQuantity Threshold1;
    TQuantity Threshold2;
    TQuantity MagnetConc;
    TQuantity Hysteresis;
    TQuantity ZeroZone;
    TQuantity Temperature;  // °C
    TQuantity LoopCurrent;  // mA

    std::uint16_t StateWord = 0;  // register 4
    std::uint16_t FaultWord = 0;  // register 5
    bool InFault = false;
    bool WarmingUp = false;
    bool CurrentSetup = false;    // the current-output setting mode
    bool SpecialMode = false;
    bool Alarm1 = false;          // threshold 1 (oxygen: below it)
    bool Alarm2 = false;
    bool RangeExceeded = false;
    bool BlockReadings = false;   // register 4 bit 8
    bool BlockRelay1 = false;     // register 5 bit 10
    bool BlockRelay2 = false;     // register 5 bit 11
    int Relay1Mode = -1;          // the panel's list index (0 open, 1 closed); -1: none
    int Relay2Mode = -1;
    int RelayDMode = -1;
    int HeldLevelMa = 0;          // the current-output setting mode: the level held, 1, 4 or 20 mA
    QString StateText;            // as the panel's caption says it
    TLineSettingsValue Line;

    // What the detector's firmware and gas let the panel change.
    bool RelayBlockings = false;  // the blockings of relays 1 and 2 (else the one of the readings)
    bool GasChangeable = false;
    bool UnitChangeable = false;
    bool RangeChangeable = false;
    int HideRow1 = 0;             // 1: catalogue row 1 is left out of the gas list

    // The concentration means something (not in the current-output setting mode).
    bool ConcentrationShown() const { return !CurrentSetup; }
    // A concentration a record or a document may state: shown, and not in fault.
    bool ConcentrationValid() const { return !CurrentSetup && !InFault; }
    // The gas as the documents name it: "Метан (CH4)".
    QString GasText() const;
};

// Registers 0..18 of the detector at address, read on line, decoded.
TReading DecodeReading(const QString& line, int address, const TRegisterSnapshot& registers);

// The detector's record as a read of registers 0..18 leaves it (family, serial
// number, registers, state text, catalogue, unit factor).
TDevice DeviceRecordOf(const TReading& reading);

// ----- the typed values of single registers, as the decoding and the panel make them

// Register 6 in a gas row's unit: raw / 10^decimals (one decimal for %НКПР, else the row's).
TQuantity ConcentrationOf(const GasEntry& row, std::uint8_t unitCode, std::uint16_t raw);
// Register 7: signed raw × 0.01 °C.
TQuantity TemperatureOf(std::uint16_t raw);
// Register 18: raw × 0.01 mA.
TQuantity LoopCurrentOf(std::uint16_t raw);
// Register 8 (as RangeScale gives it) and registers 9..13 (raw × the threshold scale of
// register 8), with the row's decimals.
TQuantity RangeOf(const GasEntry& row, int unitIndex, std::uint16_t raw, float unitFactor);
TQuantity ThresholdOf(const GasEntry& row, int unitIndex, std::uint16_t range, std::uint16_t raw);

// The panel's texts of the values: the concentration with four significant digits and
// its decimals ("8,5", "1,235E4"), the temperature and the loop current in the general
// form ("23,5", "4"), in the user's locale unless told otherwise.
QString ConcentrationText(const TQuantity& q, const QLocale& locale = QLocale());
QString TemperatureText(const TQuantity& q, const QLocale& locale = QLocale());
QString LoopCurrentText(const TQuantity& q, const QLocale& locale = QLocale());

// The value with the decimals it needs and at least its Decimals, nothing rounded away
// up to six decimals ("12345", "12.5", "20.0"), with a decimal point unless a locale is
// given. WithUnit adds the unit after a blank.
QString ExactText(const TQuantity& q, const QLocale& locale = QLocale::c());
// The value with exactly its Decimals, as the panel's edits show it ("20.0 %НКПР"), a
// decimal point unless a locale is given.
QString ShownTextWithUnit(const TQuantity& q, const QLocale& locale = QLocale::c());
QString ExactTextWithUnit(const TQuantity& q, const QLocale& locale = QLocale::c());

}  // namespace sdv
