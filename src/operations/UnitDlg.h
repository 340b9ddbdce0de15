#pragma once
// TFormDlg: the small calibration-gas dialog. The user enters the concentration
// of the calibration gas (ПГС) in EditConc and sends it with "Задать". It stays on
// top of the other windows and is not modal: the main window stays usable.

#include "device/Device.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>

class QPushButton;

namespace sdv {

class TLabelSpinEdit;

class TFormDlg : public QDialog {
    Q_OBJECT
public:
    // Size of the contents, inside the border of BorderWidth pixels.
    static constexpr int ContentWidth = 104;
    static constexpr int ContentHeight = 70;
    static constexpr int BorderWidth = 10;

    // mainWindow: the window the dialog centres on (when null, the main window FormMain).
    explicit TFormDlg(QWidget* mainWindow = nullptr);
    ~TFormDlg() override;

    QWidget* MainWindow() const;

    // Window events and buttons.
    // Unpacks Tag, centres the dialog on the main window and sets the edit's label,
    // limits, increment, notation and proposed value for the gas and unit.
    void FormShow();
    // Sends the concentration in the register's units; closes when it was sent.
    void BtOkClick();
    // Closes the dialog; nothing is sent.
    void BtCancelClick();

    // Arguments of the next showing: bits 0-7 gas row, 8-15 unit code, 16-31 stored range.
    std::int64_t Tag = 0;
    // Unpacked from Tag when the dialog is shown.
    int GasRow = 0;
    int UnitCode = 0;
    int RangeRaw = 0;
    // Decimals of the gas row when the dialog was shown (0 when the row is unknown).
    int Digits = 0;
    // The detector the dialog was opened for: "Задать" sends to it alone.
    TDetectorRef Target;

    TLabelSpinEdit* EditConc = nullptr;
    QPushButton* BtOk = nullptr;
    QPushButton* BtCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // Runs a handler with the main window's error display around it.
    void Run(const std::function<void()>& fn);

    QPointer<QWidget> mainWindow_;
};

extern TFormDlg* FormDlg;

}  // namespace sdv
