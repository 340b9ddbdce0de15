#pragma once
// TPortSettingsDialog: edits the line settings of a port (baud rate, data bits,
// parity, stop bits). OK takes the choice, Cancel leaves it.

#include "link/ByteChannel.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QPushButton;

namespace sdv {

class TPortSettingsDialog : public QDialog {
    Q_OBJECT
public:
    TPortSettingsDialog(const QString& portName, const TLineSettings& settings, QWidget* parent = nullptr);
    ~TPortSettingsDialog() override;

    // The settings as chosen in the controls.
    TLineSettings Settings() const;

    // The baud rates offered (any other positive rate can be typed).
    static const QList<std::uint32_t>& StandardBaudRates();
    // The parity settings as the dialog names them, by parity code 0..4.
    static const QStringList& ParityTexts();

    QComboBox* CBoxBaud = nullptr;      // editable: a rate not in the list can be typed
    QComboBox* CBoxDataBits = nullptr;  // 5..8
    QComboBox* CBoxParity = nullptr;    // "Нет", "Нечет", "Чет", "Маркер", "Пробел"
    QComboBox* CBoxStopBits = nullptr;  // 1, 1.5, 2
    QPushButton* BtOk = nullptr;
    QPushButton* BtCancel = nullptr;

private:
    bool BaudValid() const;
    void UpdateOk();

    TLineSettings initial_;
};

}  // namespace sdv
