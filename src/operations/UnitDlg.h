#pragma once
// TFormDlg: the small calibration-gas dialog. The user enters the concentration
// of the calibration gas (ПГС) in EditConc and sends it with "Задать".

#include <QDialog>
#include <QPointer>

#include <cstdint>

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
    void FormShow();
    void BtOkClick();
    void BtCancelClick();

    // Arguments of the next showing: bits 0-7 gas row, 8-15 unit code, 16-31 stored range.
    std::int64_t Tag = 0;
    // Unpacked from Tag when the dialog is shown.
    int GasRow = 0;
    int UnitCode = 0;
    int RangeRaw = 0;

    TLabelSpinEdit* EditConc = nullptr;
    QPushButton* BtOk = nullptr;
    QPushButton* BtCancel = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QPointer<QWidget> mainWindow_;
};

extern TFormDlg* FormDlg;

}  // namespace sdv
