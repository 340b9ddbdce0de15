// The zero of a toxic-gas sensor through the service mode: the sensor's parameter
// block is read, the present concentration asked for, the block written back with
// the negated reading as its zero offset, and the detector sent back to Modbus.
//
// A block that does not arrive intact, or a concentration that is not a whole number,
// is never written: the zero fails with its message and the detector, which did
// answer, is sent back to Modbus.

#include "app/UnitMain.h"
#include "device/RegisterMap.h"
#include "service/core/ServiceCommands.h"

#include <optional>

namespace sdv {

namespace {

// Decimals of the gas of the detector at address as the program knows it (its copy
// of register 3 in the catalogue in use); none when there is no record or row.
std::optional<int> GasDigits(const TFormMain& f, int address)
{
    const TDevice* d = f.Devices[address];
    if (!d)
        return std::nullopt;
    const GasEntry* g = GasRow(f.Catalog, d->Reg(Reg::GasIndex) & 0xFF);
    if (!g)
        return std::nullopt;
    return g->Digits;
}

// Everything up to the acknowledgement of the written block.
TToxicZeroError WriteZero(TFormMain& f, int address)
{
    TComm& port = f.ComPort;
    port.ClearDeviceBuffers();

    port.SendString(ReadToxicCommand());
    if (!port.WaitForBytes(ReadToxicReplyBytes, ReadToxicWaitMs))
        return TToxicZeroError::NoBlock;
    port.ReadAll(f.ServiceBuffer);
    switch (TakeReadToxicReply(f.ServiceBuffer, f.ToxicParams).Status) {
    case TToxicReadStatus::Ok:
        break;
    case TToxicReadStatus::ShortReply:  // the port went away between the wait and the read
        return TToxicZeroError::NoBlock;
    case TToxicReadStatus::BadChecksum:
        return TToxicZeroError::BadChecksum;
    }

    port.SendString(ConcQueryCommand());
    if (!port.WaitForBytes(ConcReplyBytes, ConcWaitMs))
        return TToxicZeroError::NoConcentration;
    port.ReadAll(f.ServiceBuffer);
    const TConcRead conc = ParseConcReply(f.ServiceBuffer);
    if (conc.Status == TConcStatus::ShortReply)
        return TToxicZeroError::NoConcentration;
    const std::optional<int> digits = GasDigits(f, address);
    if (conc.Status != TConcStatus::Ok || !digits)
        return TToxicZeroError::BadConcentration;

    ApplyToxicZero(f.ToxicParams, conc.Value, *digits);
    f.ServiceBuffer = BuildWriteToxicFrame(static_cast<std::uint8_t>(address), f.ToxicParams);
    port.SendData(f.ServiceBuffer.constData(), static_cast<int>(f.ServiceBuffer.size()));
    if (!port.WaitForBytes(WriteToxicReplyBytes, WriteToxicWaitMs))
        return TToxicZeroError::NoWriteAck;
    port.ReadAll(f.ServiceBuffer);  // counted, not examined
    return TToxicZeroError::None;
}

}  // namespace

bool TFormMain::ToxicZero()
{
    const int address = NodeAddress(TargetNode);
    // (a detector without its node cannot be addressed: nothing is written to it)
    const TToxicZeroError error = address >= 0 ? WriteZero(*this, address) : TToxicZeroError::BadConcentration;
    if (error != TToxicZeroError::None) {
        ShowMessage(ToxicZeroMessage(error));
        if (!ToxicZeroReturnsToModbus(error))
            return false;  // the detector may still be busy in the service mode
    }
    if (!ReturnToModbus()) {
        ShowMessage(ToxicZeroMessage(TToxicZeroError::NoModbus));
        return false;
    }
    return error == TToxicZeroError::None;
}

}  // namespace sdv
