#include "service/UnitLog.h"

#include "app/Images.h"

#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTableWidget>

namespace sdv {

TFormLog* FormLog = nullptr;

TFormLog::TFormLog(QWidget* parent) : QWidget(parent, Qt::Window)
{
    FormLog = this;
    setObjectName(QStringLiteral("FormLog"));
    setWindowTitle(QStringLiteral("Лог событий"));
    setFont(WindowFont());
    resize(DesignWidth, DesignHeight);

    GridLog = new QTableWidget(DesignRows, EventLogColumnCount, this);
    GridLog->setObjectName(QStringLiteral("GridLog"));
    GridLog->setGeometry(0, 0, DesignWidth, 466);
    // Row 0 and column 0 are the fixed header cells of the grid itself.
    GridLog->horizontalHeader()->hide();
    GridLog->verticalHeader()->hide();
    GridLog->horizontalHeader()->setDefaultSectionSize(55);
    GridLog->verticalHeader()->setDefaultSectionSize(22);
    GridLog->verticalHeader()->setMinimumSectionSize(10);
    GridLog->setColumnWidth(0, 55);
    GridLog->setShowGrid(true);
    GridLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    GridLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    const QStringList header = EventLogHeader();
    for (int c = 0; c < header.size() && c < GridLog->columnCount(); ++c) {
        auto* item = new QTableWidgetItem(header[c]);
        item->setTextAlignment(Qt::AlignCenter);
        GridLog->setItem(0, c, item);
    }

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

    connect(BtSave, &QPushButton::clicked, this, [this] { BtSaveClick(); });
    connect(BtOpen, &QPushButton::clicked, this, [this] { BtOpenClick(); });
}

TFormLog::~TFormLog()
{
    if (FormLog == this)
        FormLog = nullptr;
}

void TFormLog::showEvent(QShowEvent* e)
{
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
