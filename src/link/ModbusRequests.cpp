#include "link/Modbus.h"

#include "link/ModbusImpl.h"

#include <memory>
#include <utility>

namespace sdv {

namespace {

// A request's packet, byte by byte; Done() adds its CRC.
struct TFrameBuilder {
    std::unique_ptr<modbus::TRequest> req = std::make_unique<modbus::TRequest>();

    TFrameBuilder(std::uint8_t addr, std::uint8_t func, bool poll)
    {
        req->packet.data[0] = addr;
        req->packet.data[1] = func;
        req->packet.dataLength = 2;
        req->packet.Repeatedly = poll;
    }
    void U8(std::uint8_t v) { req->packet.data[req->packet.dataLength++] = v; }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v >> 8));
        U8(static_cast<std::uint8_t>(v & 0xFF));
    }
    std::unique_ptr<modbus::TRequest> Done()
    {
        req->packet.dataLength += 2;
        req->packet.RecalcCrc();
        return std::move(req);
    }
};

}  // namespace

// The request operations of TModbus: each builds its packet and queues it.

std::uint64_t TModbus::ReadRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll, int timeoutMs)
{
    TFrameBuilder f(addr, 3, poll);
    f.U16(regBase);
    f.U16(static_cast<std::uint16_t>(count));
    return d->Enqueue(f.Done(), timeoutMs);
}
void TModbus::ReadRegisters(std::uint16_t regBase, int count, bool poll) { ReadRegisters(regBase, count, Address(), poll); }

std::uint64_t TModbus::WriteRegister(std::uint16_t reg, std::uint16_t val, std::uint8_t addr, int timeoutMs)
{
    TFrameBuilder f(addr, 6, false);
    f.U16(reg);
    f.U16(val);
    return d->Enqueue(f.Done(), timeoutMs);
}
void TModbus::WriteRegister(std::uint16_t reg, std::uint16_t val) { WriteRegister(reg, val, Address()); }

void TModbus::ReadInputRegisters(std::uint16_t regBase, int count, std::uint8_t addr, bool poll)
{
    TFrameBuilder f(addr, 4, poll);
    f.U16(regBase);
    f.U16(static_cast<std::uint16_t>(count));
    d->Enqueue(f.Done());
}
void TModbus::ReadInputRegisters(std::uint16_t regBase, int count, bool poll)
{
    ReadInputRegisters(regBase, count, Address(), poll);
}

void TModbus::WriteRegisters(std::uint16_t reg, const std::vector<std::uint16_t>& values, std::uint8_t addr)
{
    if (values.size() >= 128)
        throw EModbusError("Modbus data length too long");
    TFrameBuilder f(addr, 16, false);
    f.U16(reg);
    f.U16(static_cast<std::uint16_t>(values.size()));
    f.U8(static_cast<std::uint8_t>(values.size() * 2));
    for (std::uint16_t v : values)
        f.U16(v);
    d->Enqueue(f.Done());
}
void TModbus::WriteRegisters(std::uint16_t reg, const std::vector<std::uint16_t>& values)
{
    WriteRegisters(reg, values, Address());
}

void TModbus::WriteCoil(std::uint16_t coil, bool value, std::uint8_t addr)
{
    TFrameBuilder f(addr, 5, false);
    f.U16(coil);
    f.U16(value ? 0xFF00 : 0x0000);
    d->Enqueue(f.Done());
}
void TModbus::WriteCoil(std::uint16_t coil, bool value) { WriteCoil(coil, value, Address()); }

void TModbus::WriteCoils(std::uint16_t coil, const std::vector<bool>& values, std::uint8_t addr)
{
    if (values.size() > 1968)
        throw EModbusError("Modbus data length too long");
    TFrameBuilder f(addr, 15, false);
    f.U16(coil);
    f.U16(static_cast<std::uint16_t>(values.size()));
    const std::size_t bytes = (values.size() + 7) / 8;
    f.U8(static_cast<std::uint8_t>(bytes));
    for (std::size_t b = 0; b < bytes; ++b) {
        std::uint8_t packed = 0;
        for (std::size_t bit = 0; bit < 8 && b * 8 + bit < values.size(); ++bit)
            if (values[b * 8 + bit])
                packed = static_cast<std::uint8_t>(packed | (1u << bit));
        f.U8(packed);
    }
    d->Enqueue(f.Done());
}
void TModbus::WriteCoils(std::uint16_t coil, const std::vector<bool>& values) { WriteCoils(coil, values, Address()); }

void TModbus::ReadCoils(std::uint16_t coilBase, int count, std::uint8_t addr, bool poll)
{
    TFrameBuilder f(addr, 1, poll);
    f.U16(coilBase);
    f.U16(static_cast<std::uint16_t>(count));
    d->Enqueue(f.Done());
}
void TModbus::ReadCoils(std::uint16_t coilBase, int count, bool poll) { ReadCoils(coilBase, count, Address(), poll); }

void TModbus::ReadInputs(std::uint16_t inputBase, int count, std::uint8_t addr, bool poll)
{
    TFrameBuilder f(addr, 2, poll);
    f.U16(inputBase);
    f.U16(static_cast<std::uint16_t>(count));
    d->Enqueue(f.Done());
}
void TModbus::ReadInputs(std::uint16_t inputBase, int count, bool poll) { ReadInputs(inputBase, count, Address(), poll); }

}  // namespace sdv
