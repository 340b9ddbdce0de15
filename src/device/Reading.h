#pragma once
// A detector's read of registers 0..18 decoded once into typed values: numbers with
// their units and decimals, bits as flags, the line settings as a speed, parity and
// stop bits. Whatever shows, records, prints or compares a detector's values starts
// from a TReading (the device panel's texts, the command line's read, watch and JSON,
// the journal's as-found, as-left, before and after, the reports, the settings files);
// nothing reads a number back from a text made for the eye.
//
// A value is the register's exact value scaled (register 6 = 12345 with two decimals
// is 123.45, never a rounded text); Decimals says how the panel shows it.

#include "device/Catalog.h"
#include "device/DetectorId.h"
#include "device/RegisterMap.h"
#include "link/Bytes.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace sdv {

// A number with its unit.
struct TQuantity {
    double Value = 0.0;
    QString Unit;      // "%НКПР", "млн-1", "%об.", "мг/м3", "мА", "°C"; empty: none
    int Decimals = 0;  // as the panel shows it
};

// Register 0.
struct TLineSettingsValue {
    int Address = 0;
    std::optional<std::uint32_t> Baud;  // none: a code the panel has no entry for
    std::optional<int> ParityIndex;     // 0 none, 1 odd, 2 even
    std::optional<int> StopBits;        // 1 or 2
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
    std::uint8_t UnitCode = 0;      // of the unit in use

    // None where the detector's state makes the value meaningless to the panel
    // (a concentration while in fault is still given: see InFault).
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
    int Relay1Mode = -1;          // the panel's list index; -1: none
    int Relay2Mode = -1;
    int RelayDMode = -1;
    QString StateText;            // as the panel's caption says it
    TLineSettingsValue Line;
};

// Registers 0..18 of the detector at address, read on line, decoded.
TReading DecodeReading(const QString& line, int address, const TRegisterSnapshot& registers);

}  // namespace sdv
