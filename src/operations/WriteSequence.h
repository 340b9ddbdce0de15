#pragma once
// Writing settings into a detector: the pieces the option sequence, the address
// write, the range write and the current-output corrections share.
//
// A chain of writes is driven by TFormMain::WriteSequenceStep from the echo of each
// write; the register plans (operations/core/WritePlan.h) say what each write sends,
// from the panel as plain data. The 20 mA trim of older firmware runs through it
// too: with the line taken for the trim on the selected detector, the caller starts
// it by calling
// WriteSequenceStep(address, Reg::Temperature) (register 7), which sends 6 := 1000;
// the echoes then go 6 -> pause 2000 ms -> 18 := EditCurr × 100 -> 18 -> pause 500 ms
// -> 6 := the 20 mA value -> 6 -> "Коррекция - Ок". The measured current is taken from
// EditCurr when the trim starts.

#include "operations/core/OperationTexts.h"
#include "operations/core/WritePlan.h"

#include <QString>

#include <cstdint>

namespace sdv {

class TFormMain;

// Sends one write of a single register to a detector by the request counter rule:
// ReplySeen cleared, the write handed to the master, the request counted. The
// master's error (an inactive master) passes through.
void SendWrite(TFormMain& form, int address, std::uint16_t reg, std::uint16_t value);

// Starts a chain of one write (the range write) on the selected detector: the line
// taken, the write sent. Its echo ends the chain in WriteSequenceStep. False when
// another operation holds the line; when the master refuses the write, the chain is
// dropped and the error passes through.
bool StartSingleWrite(TFormMain& form, int address, std::uint16_t reg, std::uint16_t value);

}  // namespace sdv
