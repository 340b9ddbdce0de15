#pragma once
// Decoding of a block of holding registers (a read of registers 0..18 or the echo of
// a single-register write) into the detector's record and the device panel.
//
// The decoding works on the record in the device table and on a TPanelState. What
// concerns the device tree and the user (node texts and images, the move of a node to
// a new address, the removal of a detector, message boxes) goes through an
// IDecodeHost that the caller provides.

#include "device/Device.h"
#include "device/PanelState.h"
#include "device/RegisterMap.h"
#include "link/Bytes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <utility>

namespace sdv {

static_assert(SnapshotSlots == RegisterCount);

// Result of a decoding.
namespace DecodeResult {
inline constexpr int Refused = 0;    // the block lies outside registers 0..18: nothing changed
inline constexpr int Decoded = 1;
inline constexpr int StateEcho = 2;  // stopped after the echo of register 4 (no read pending)
}  // namespace DecodeResult

// Node images of a device node.
namespace NodeImage {
inline constexpr int Device = 7;
inline constexpr int DeviceFault = 8;
}  // namespace NodeImage

// Texts shown by the decoding.
namespace DecodeText {
inline const QString LineSettingsChanged = QStringLiteral("Настройки связи изменены.");
inline const QString CriticalError = QStringLiteral("Критическая ошибка");
inline const QString CorrectionOk = QStringLiteral("Коррекция - Ок");
inline const QString RangeHint = QStringLiteral("<Ввод> для записи в прибор");
}  // namespace DecodeText

class IDecodeHost {
public:
    virtual ~IDecodeHost() = default;

    // Text of the selected device node; empty when none is selected.
    virtual QString SelectedNodeText() const = 0;
    // The selected node is the node the running operation works on (false when
    // either is missing).
    virtual bool TargetIsSelected() const = 0;
    // The node the running operation works on names this detector (DeviceNodeText; the
    // window adds the tag of a line's plan it is tied to).
    virtual void SetTargetNodeText(int address, std::int32_t serial) = 0;
    // That node now stands for the detector at this address.
    virtual void SetTargetNodeAddress(int address) = 0;
    // Image of the selected device node (NodeImage).
    virtual void SetSelectedNodeImage(int image) = 0;
    // The detector at the address changed its line settings: its record, its slot
    // and the node of the running operation go.
    virtual void RemoveDevice(int address) = 0;
    // A message box centred on the main window; returns when the user closed it.
    virtual void ShowMessage(const QString& text) = 0;
};

// The decoding without a device tree (the command line, a settings file): one detector,
// whose node text is given; nothing is renamed, moved or said.
class TNoTreeDecodeHost final : public IDecodeHost {
public:
    explicit TNoTreeDecodeHost(QString nodeText = {}) : nodeText_(std::move(nodeText)) {}
    QString SelectedNodeText() const override { return nodeText_; }
    bool TargetIsSelected() const override { return false; }
    void SetTargetNodeText(int, std::int32_t) override {}
    void SetTargetNodeAddress(int) override {}
    void SetSelectedNodeImage(int) override {}
    void RemoveDevice(int) override {}
    void ShowMessage(const QString&) override {}

private:
    QString nodeText_;
};

// Decodes registers first..last of the snapshot, received from the detector at the
// address with the function code func (3 read, 6 echo of a single write), into the
// record devices[address] and the panel. readPending: a read of automatic reading
// awaits its reply. Returns a DecodeResult. A block outside 0..18, with first > last,
// or for an address without a record is refused.
int DecodeRegisterBlock(TDeviceTable& devices, TPanelState& panel, IDecodeHost& host, int func, int address,
                        const TRegisterSnapshot& snapshot, int first, int last, bool readPending);

// The gas row a decoding shows for a row number: the row of the catalogue, or for a
// number that names none, the catalogue's last row (the unknown gas "Газ?"). Null
// only for an empty catalogue.
const GasEntry* ShownGasRow(TGasCatalog catalog, int row);

// Text of the node of a detector: "#" + address + " : 0" + serial number.
QString DeviceNodeText(int address, std::int32_t serial);

}  // namespace sdv
