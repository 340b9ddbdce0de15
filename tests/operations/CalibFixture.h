#pragma once
// The main window with the calibration-gas dialog, on virtual time, its port open on
// a simulated line with one detector found and read; numbers written with "." as the
// decimal separator.

#include "WriteFixture.h"

#include "operations/UnitDlg.h"
#include "support/CaseName.h"

#include <QLocale>
#include <QPlainTextEdit>

#include <cctype>
#include <string>

namespace sdv::test {

// How the detector of a test is made and set before it is read.
struct CalibDetector {
    int GasRow = SimGasIndex::Methane;
    std::uint16_t Firmware = 0;     // 0: the model's current firmware
    int RangeHigh = -1;             // register 8; -1: the detector's own
    std::uint16_t GasLevel = 200;   // raw gas at the sensor (0: no gas, no reading)
    bool SecondUnit = false;        // register 5 bit 15
    std::uint16_t StateWord = 0;    // bits set in register 4 after the levels were worked out
};

class CalibFixture : public WriteFixture {
protected:
    static constexpr std::uint8_t Address = 5;

    CalibFixture()
    {
        QLocale::setDefault(QLocale::c());
        // owned by the main window, as the program makes it
        dlg = new TFormDlg(form.get());
    }
    ~CalibFixture() override { QLocale::setDefault(QLocale::system()); }

    // Puts the detector on the line, finds, selects and reads it; what it took so far
    // and the messages shown so far are forgotten.
    SimDetector& Detector(const CalibDetector& c = {})
    {
        SimDetector& d = AddDetector({.Address = Address, .Firmware = c.Firmware, .GasRow = c.GasRow});
        if (c.RangeHigh >= 0)
            d.SetRegister(Reg::RangeHigh, static_cast<std::uint16_t>(c.RangeHigh));
        if (c.SecondUnit)
            d.SetRegister(Reg::FaultWord, static_cast<std::uint16_t>(d.Register(Reg::FaultWord) | FaultBit::SecondUnit));
        d.SetGasLevel(c.GasLevel);
        if (c.StateWord)
            d.SetRegister(Reg::StateWord, static_cast<std::uint16_t>(d.Register(Reg::StateWord) | c.StateWord));
        Select(Address);
        return d;
    }

    // The writes the detector took, in order.
    static std::vector<WireRequest> Writes(const SimDetector& d)
    {
        std::vector<WireRequest> out;
        for (const WireRequest& r : RequestsTaken(d))
            if (r.Function == 6)
                out.push_back(r);
        return out;
    }

    // Starts automatic reading and lets its first read be answered.
    void StartReading()
    {
        form->ActRenewExecute();
        RunFor(300);
        ASSERT_TRUE(form->TimerRead.Enabled());
    }

    // Runs until the command awaiting its echo has been confirmed or has failed.
    void RunUntilConfirmed(int limitMs = 5000)
    {
        RunUntil([this] { return !form->Calibrating(); }, limitMs);
    }

    bool LogHas(const QString& line) const { return LogLines().contains(line); }

    TFormDlg* dlg = nullptr;
};

}  // namespace sdv::test
