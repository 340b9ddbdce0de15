#pragma once
// TSettingsDiffDialog: the differences of a write of settings, asked once. A table of
// the settings that change (detector, setting, value now, value to be written), the
// address and line settings greyed until their check box is ticked, "Записать" and
// "Отмена".

#include "app/Dialogs.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace sdv {

class TSettingsDiffDialog : public QDialog {
    Q_OBJECT
public:
    TSettingsDiffDialog(const TSettingsQuestion& question, bool withLine, QWidget* parent = nullptr);
    ~TSettingsDiffDialog() override;

    bool WithLine() const;

    QLabel* LText = nullptr;
    QTableWidget* Table = nullptr;
    QCheckBox* ChBoxLine = nullptr;  // null when the line is not offered
    QPushButton* BtOk = nullptr;
    QPushButton* BtCancel = nullptr;

private:
    void ShowLineRows();
    std::vector<TSettingsRow> rows_;
};

// TChooseDetectorsDialog: detectors ticked in a list; "ОК" only once one is ticked.
class TChooseDetectorsDialog : public QDialog {
    Q_OBJECT
public:
    TChooseDetectorsDialog(const QString& title, const QStringList& names, QWidget* parent = nullptr);
    ~TChooseDetectorsDialog() override;
    std::vector<int> Chosen() const;

    QListWidget* List = nullptr;
    QPushButton* BtOk = nullptr;
};

}  // namespace sdv
