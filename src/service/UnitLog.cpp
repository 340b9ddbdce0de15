/*
 * Drives the event-log grid from one table held by the model, and keeps the window's layout in
 * step with its size. Downloaded blocks and opened files both go into the table through a full
 * model reset, after which the row count is remembered as the content size. Each resize then adds
 * empty rows to fill a taller grid, or drops them back to that content size. The view's header is
 * fed from table row 0, so model row n is table row n + 1 throughout. Button handlers run inside a
 * wrapper that turns exceptions into an error dialog.
 */
#include "service/UnitLog.h"

#include "app/Images.h"
#include "app/UnitMain.h"
#include "service/core/EventLogFile.h"
#include "service/core/ServiceTexts.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTableView>

#include <algorithm>
#include <exception>

namespace sdv {

// Set by the constructor and cleared by the destructor, so code that uses it must test it for null
// first.
TFormLog* FormLog = nullptr;

// ==================================================================== the grid's model

TEventLogGridModel::TEventLogGridModel(QObject* parent) : QAbstractTableModel(parent) {}

void TEventLogGridModel::Change(const std::function<void(TEventLogTable&)>& change)
{
    beginResetModel();
    try {
        change(table_);
    } catch (...) {
        // The reset has to be closed even when the change throws, or attached views would stay in
        // the middle of a reset. Whatever the change had already done to the table remains.
        endResetModel();
        throw;
    }
    endResetModel();
}

// Qt wants the begin call before the data changes and the end call after it, with grid indexes
// that leave out the header. Going from 5 to 8 table rows gives before = 4 and after = 7, so grid
// rows 4 to 6 are announced as inserted. Unlike a reset, this lets the view keep its selection and
// scroll position.
void TEventLogGridModel::SetRowCount(int rows)
{
    rows = std::max(rows, 0);
    const int before = rowCount();
    const int after = std::max(rows - 1, 0);
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        table_.SetRowCount(rows);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows(QModelIndex(), after, before - 1);
        table_.SetRowCount(rows);
        endRemoveRows();
    } else {
        table_.SetRowCount(rows);  // the header row alone comes or goes
        emit headerDataChanged(Qt::Horizontal, 0, std::max(columnCount() - 1, 0));
    }
}

int TEventLogGridModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children, because the table is flat. An empty table and one holding
    // just its header both give 0.
    return parent.isValid() ? 0 : std::max(table_.RowCount() - 1, 0);
}

int TEventLogGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : table_.ColumnCount;
}

QVariant TEventLogGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row() + 1;  // row 0 is the header
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return table_.Cell(row, column);
    case Qt::TextAlignmentRole:
        // The flag is read straight from Rows, so the row is bounds-checked here; Cell does its
        // own check.
        if (column == 2 && row < table_.RowCount() && table_.Rows[row].InfoLeftAligned)
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::BackgroundRole:
        // the fixed column looks like the header
        if (column == 0)
            return QGuiApplication::palette().button();
        return {};
    default:
        return {};
    }
}

QVariant TEventLogGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return table_.Cell(0, section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags TEventLogGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ==================================================================== the window

TFormLog::TFormLog(QWidget* parent, IDialogs* dialogs) : QWidget(parent, Qt::Window), dialogs_(dialogs)
{
    // The newest window becomes the global one.
    FormLog = this;
    setObjectName(QStringLiteral("FormLog"));
    setWindowTitle(QStringLiteral("Лог событий"));
    setFont(WindowFont());
    resize(DesignWidth, DesignHeight);

    Model = new TEventLogGridModel(this);
    // Rows[0] exists only once SetRowCount has run, so the header is filled in last.
    Model->Change([](TEventLogTable& t) {
        t.ColumnCount = EventLogColumnCount;
        t.SetRowCount(DesignRows);
        t.Rows[0].Cells = EventLogHeader();
    });

    GridLog = new QTableView(this);
    GridLog->setObjectName(QStringLiteral("GridLog"));
    GridLog->setModel(Model);
    GridLog->setGeometry(0, 0, DesignWidth, DesignGridHeight);
    // Row 0 of the table is the fixed header row; the fixed column 0 is drawn like it.
    QHeaderView* top = GridLog->horizontalHeader();
    top->setDefaultSectionSize(DefaultColWidth);
    top->setMinimumSectionSize(10);
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setStretchLastSection(false);
    top->setHighlightSections(false);
    top->setFixedHeight(DefaultRowHeight);
    top->setDefaultAlignment(Qt::AlignCenter);
    QHeaderView* left = GridLog->verticalHeader();
    left->hide();
    left->setMinimumSectionSize(10);
    left->setDefaultSectionSize(DefaultRowHeight);
    left->setSectionResizeMode(QHeaderView::Fixed);  // uniform rows: any number of them lays out at once
    GridLog->setColumnWidth(0, DefaultColWidth);
    GridLog->setShowGrid(true);
    GridLog->setWordWrap(false);
    GridLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    GridLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    BtSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtSave->setObjectName(QStringLiteral("BtSave"));
    BtSave->setToolTip(QStringLiteral("Сохранить в файл"));
    BtSave->setGeometry(8, 480, 75, 25);
    BtOpen = new QPushButton(QStringLiteral("Открыть"), this);
    BtOpen->setObjectName(QStringLiteral("BtOpen"));
    BtOpen->setToolTip(QStringLiteral("Прочитать из файла"));
    BtOpen->setGeometry(104, 480, 75, 25);

    SaveDialog.DefaultExt = QStringLiteral("csv");
    SaveDialog.FileName = QStringLiteral("*.csv");
    OpenDialog.DefaultExt = QStringLiteral("csv");
    OpenDialog.FileName = QStringLiteral("*.csv");

    // ----- creation
    InitialHeight = height();
    // The design sizes are captured here as the base for later resizing: the height margin is 517
    // - 466 = 51, and the button offset is 466 - 480 = -14, negative because the buttons sit below
    // the grid. FormResize depends on these fields being set.
    InitialWidth = width();
    GridHeightMargin = height() - GridLog->height();
    // The 20 pixels leave room for the vertical scroll bar, which is always on. At the design
    // width each of the two text columns gets (614 - 20 - 55) / 2 = 269.
    const int column1 = (GridLog->width() - 20 - GridLog->columnWidth(0)) / 2;
    GridLog->setColumnWidth(1, column1);
    GridLog->setColumnWidth(2, column1);
    ButtonOffset = GridLog->height() - BtSave->y();
    // The file's field delimiter ";" is the event-log file format's own.
    setMinimumSize(InitialWidth, InitialHeight);

    // Wraps a member handler for use as a slot, since an exception must not travel out through
    // Qt's event loop. Without a dialogs object the error is dropped silently.
    const auto guarded = [this](void (TFormLog::*handler)()) {
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception& e) {
                if (IDialogs* d = Dialogs())
                    d->ShowError(this, QString::fromUtf8(e.what()));
            }
        };
    };
    connect(BtSave, &QPushButton::clicked, this, guarded(&TFormLog::BtSaveClick));
    connect(BtOpen, &QPushButton::clicked, this, guarded(&TFormLog::BtOpenClick));
}

TFormLog::~TFormLog()
{
    // A newer window may have taken over the global pointer; it must not be cleared then.
    if (FormLog == this)
        FormLog = nullptr;
}

// The first source found wins: the object passed in, then the owning main window, then the
// program's main window. The result can be null, and callers check for that.
IDialogs* TFormLog::Dialogs() const
{
    if (dialogs_)
        return dialogs_;
    if (auto* owner = qobject_cast<TFormMain*>(parentWidget()))
        return &owner->Dialogs();
    return FormMain ? &FormMain->Dialogs() : nullptr;
}

bool TFormLog::DecodeEventLog(const TLogBlocks& blocks)
{
    // the gas names always come from the full catalogue
    Model->Change([&blocks](TEventLogTable& t) { sdv::DecodeEventLog(blocks, t); });
    // The decoder pads short logs with empty rows, and this count includes both them and the
    // header.
    ContentRows = RowCount();
    return true;
}

// Appends to whatever title is present, so the plain title must be set again before each show or
// the suffix would pile up.
void TFormLog::FormShow() { setWindowTitle(windowTitle() + EventLogCaptionSuffix()); }

void TFormLog::FormResize()
{
    if (resizing_)
        return;  // the resize below comes back here
    resizing_ = true;
    if (width() < InitialWidth || height() < InitialHeight)
        resize(std::max(width(), InitialWidth), std::max(height(), InitialHeight));
    resizing_ = false;

    // With a window 600 high the grid gets 600 - 51 = 549 and the buttons go to y = 549 + 14 =
    // 563.
    const int gridHeight = height() - GridHeightMargin;
    GridLog->setGeometry(0, 0, width(), gridHeight);  // aligned to the top

    // Starting from ContentRows rather than the current row count lets filler rows disappear when
    // the window shrinks, while content rows are never cut.
    int rows = ContentRows;
    if (gridHeight / DefaultRowHeight > rows)
        rows = gridHeight / DefaultRowHeight;  // empty rows fill what is visible
    Model->SetRowCount(rows);

    const int column1 = (GridLog->width() - 20 - GridLog->columnWidth(0)) / 2;
    GridLog->setColumnWidth(1, column1);
    GridLog->setColumnWidth(2, column1 - 1);

    BtSave->move(BtSave->x(), gridHeight - ButtonOffset);
    BtOpen->move(BtOpen->x(), gridHeight - ButtonOffset);
}

void TFormLog::BtSaveClick()
{
    IDialogs* dialogs = Dialogs();
    if (!dialogs)
        return;
    SaveDialog.Filter = EventLogFileFilter();
    const QString path = dialogs->SaveFileName(this, SaveDialog);
    if (path.isEmpty())
        return;
    // The row count passed on covers the filler rows as well as the header.
    const TFileResult saved = SaveEventLogFile(path, Table(), RowCount());
    if (!saved.Ok)
        dialogs->ShowError(this, saved.Error);
}

void TFormLog::BtOpenClick()
{
    IDialogs* dialogs = Dialogs();
    if (!dialogs)
        return;
    OpenDialog.Filter = EventLogFileFilter();
    const QString path = dialogs->OpenFileName(this, OpenDialog);
    if (path.isEmpty())
        return;
    // On no data or an error the grid keeps its present content, because the table is changed only
    // after the status is Ok.
    const TEventLogFileContent content = ReadEventLogFile(path);
    switch (content.Status) {
    case TEventLogFileStatus::NoData:
        return;
    case TEventLogFileStatus::Error:
        dialogs->ShowError(this, content.Error);
        return;
    case TEventLogFileStatus::Ok:
        break;
    }
    Model->Change([&content](TEventLogTable& t) { ApplyEventLogFile(t, content); });
    ContentRows = RowCount();
}

void TFormLog::showEvent(QShowEvent* e)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window, and must not add the suffix a second time.
    if (!e->spontaneous())
        FormShow();
    QWidget::showEvent(e);
}

void TFormLog::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    FormResize();
}

}  // namespace sdv
