#pragma once
// TFormLog: the event-log window. Shows a detector's event log as a table of
// numbered events (№, Событие, Информация) and saves it to / opens it from a
// semicolon-separated file.
//
// The grid is a view on a table model: row 0 of the table is the grid's fixed header
// row (shown by the view's header, so it stays in place while the rows scroll), rows
// 1.. are the grid's rows. Filling it with any number of rows is one model reset.

#include "app/Dialogs.h"
#include "service/core/EventLog.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <cstdint>
#include <functional>

class QPushButton;
class QTableView;

namespace sdv {

// The grid's content: the event-log table with its header row.
class TEventLogGridModel final : public QAbstractTableModel {
public:
    explicit TEventLogGridModel(QObject* parent = nullptr);

    const TEventLogTable& Table() const { return table_; }
    // Changes the table in one step (views are reset once).
    void Change(const std::function<void(TEventLogTable&)>& change);
    // Grid rows, header included: empty rows are added at the end, rows beyond are dropped.
    void SetRowCount(int rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TEventLogTable table_;
};

class TFormLog : public QWidget {
    Q_OBJECT
public:
    static constexpr int DesignWidth = 614;
    static constexpr int DesignHeight = 517;
    static constexpr int DesignGridHeight = 466;
    static constexpr int DesignRows = 513;
    static constexpr int DefaultColWidth = 55;
    static constexpr int DefaultRowHeight = 22;

    // dialogs: the seam for the file dialogs and the error display; without one, the
    // main window's (the owner's, or the program's main window).
    explicit TFormLog(QWidget* parent = nullptr, IDialogs* dialogs = nullptr);
    ~TFormLog() override;

    // Fills GridLog from the four downloaded blocks; true.
    bool DecodeEventLog(const TLogBlocks& blocks);

    // Window events and buttons.
    void FormShow();
    void FormResize();
    void BtSaveClick();
    void BtOpenClick();

    // What the grid holds: its rows (header row 0 included) and columns, and a cell.
    const TEventLogTable& Table() const { return Model->Table(); }
    int RowCount() const { return Table().RowCount(); }
    int ColumnCount() const { return Table().ColumnCount; }
    QString Cell(int row, int column) const { return Table().Cell(row, column); }

    QTableView* GridLog = nullptr;
    TEventLogGridModel* Model = nullptr;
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

private:
    IDialogs* Dialogs() const;

    IDialogs* dialogs_ = nullptr;
    bool resizing_ = false;
};

extern TFormLog* FormLog;

}  // namespace sdv
