#pragma once
// TFormLog: the event-log window. Shows a detector's event log as a table of
// numbered events (№, Событие, Информация) and saves it to / opens it from a
// semicolon-separated file.

#include "app/Dialogs.h"
#include "service/core/EventLog.h"

#include <QWidget>

#include <cstdint>

class QPushButton;
class QTableWidget;

namespace sdv {

class TFormLog : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 614;
    static constexpr int DesignHeight = 517;
    static constexpr int DesignRows = 513;

    explicit TFormLog(QWidget* parent = nullptr);
    ~TFormLog() override;

    // Fills GridLog from the four downloaded blocks; true.
    bool DecodeEventLog(const TLogBlocks& blocks);

    // Window events and buttons.
    void FormShow();
    void FormResize();
    void BtSaveClick();
    void BtOpenClick();

    QTableWidget* GridLog = nullptr;
    QPushButton* BtSave = nullptr;
    QPushButton* BtOpen = nullptr;
    // File dialogs: default extension "csv", file name "*.csv".
    TFileDialogSpec SaveDialog;
    TFileDialogSpec OpenDialog;

    std::int32_t InitialHeight = 0;
    std::int32_t InitialWidth = 0;
    std::int32_t GridHeightMargin = 0;
    std::int32_t ContentRows = 0;
    std::int32_t ButtonOffset = 0;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
};

extern TFormLog* FormLog;

}  // namespace sdv
