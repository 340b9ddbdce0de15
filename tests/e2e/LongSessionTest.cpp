// A working day on the demo line, on virtual time: the program as it starts, the
// demo line chosen, a scan, then eight hours of automatic reading of one detector
// (14 400 reads, some 290 000 lines of exchange log). The exchange log keeps its
// newest TFormMain::LogLineLimit lines, the clock's pending
// callbacks and the line's replies in flight stay few, the process does not grow,
// and every read is answered.

#include "support/TreeClicks.h"

#include "app/Services.h"
#include "app/UnitMain.h"
#include "app/widgets/DeviceBox.h"
#include "link/Clock.h"
#include "link/files/Cp1251.h"
#include "sim/DemoLine.h"
#include "support/TestDialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeWidget>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define SDV_HEAP_MEASURED 0  // the sanitizer's quarantine holds freed memory back
#else
#define SDV_HEAP_MEASURED 1
#endif

namespace sdv::test {
namespace {

// Resident memory of the process in KiB (0 where /proc is not there).
long ResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

class LongSessionTest : public ::testing::Test {
protected:
    LongSessionTest() : services{clock, dialogs, demo.Factory(nullptr)}
    {
        form = std::make_unique<TFormMain>(services);
        form->ComBox->SetExtraEntries(DemoLine::PortEntries());
        form->show();
        clock.RunDue();
    }

    QTreeWidgetItem* Node(int address) const { return DeviceNode(form->DevTree, address); }

    VirtualClock clock;
    TestDialogs dialogs;
    DemoLine demo{clock};
    TServices services;
    std::unique_ptr<TFormMain> form;
};

TEST_F(LongSessionTest, EightHoursOfAutomaticReadingStayBounded)
{
    // The demo line: the last entry of the port list, after the system's ports.
    TDeviceBox* box = form->ComBox;
    ASSERT_EQ(box->itemText(box->count() - 1), QStringLiteral("Демонстрационная линия"));
    box->setFocus();
    box->lineEdit()->setText(DemoLineText);  // as picked from the list
    box->lineEdit()->setModified(true);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(form->ComPort.Port(), DemoPortName);
    EXPECT_TRUE(form->StatusText(0).startsWith(QStringLiteral("Демонстрационная линия: 19200"))) << form->StatusText(0).toStdString();

    form->ActFind->trigger();
    ASSERT_TRUE(clock.RunUntil([&] { return Node(DemoAddress::Last) != nullptr; }, 60000));
    form->ActStop->trigger();
    ClickNode(form->DevTree, Node(DemoAddress::Methane));
    form->BtRead->click();
    ASSERT_TRUE(form->TimerRead.Enabled());

    constexpr int Hours = 8;
    constexpr int ReadsPerHour = 3600 / 2;
    std::vector<long> resident;  // after each hour
    std::size_t maxPending = 0;
    for (int hour = 1; hour <= Hours; ++hour) {
        const std::int32_t rx = form->RxCount;
        for (int minute = 0; minute < 60; ++minute) {
            clock.RunFor(60 * 1000);
            maxPending = std::max(maxPending, clock.Pending());
        }
        EXPECT_NEAR(form->RxCount - rx, ReadsPerHour, 2) << "hour " << hour;
        EXPECT_LE(form->Log->document()->blockCount(), TFormMain::LogLineLimit) << "hour " << hour;
        resident.push_back(ResidentKiB());
    }
    QStringList perHour;
    for (long kib : resident)
        perHour << QString::number(kib / 1024);
    std::printf("exchange log: %d lines kept, %d reads answered; clock pending at most %zu; resident MiB by hour: %s\n",
                form->Log->document()->blockCount(), form->RxCount, maxPending, qPrintable(perHour.join(u' ')));

    // Timers: the window's, the port list's poll, the drift, a reply on its way.
    EXPECT_LE(maxPending, 12u);
    EXPECT_LE(demo.OpenLine()->InFlight(), 1u);
    // Once the exchange log is full (within the second hour), six more hours add
    // no more than the heap settling: a log without a limit grows by some 20 MiB
    // an hour (about 125 MiB over these six); with it the process levels off at
    // about 76 MiB by hour 6 and stays there through hour 16.
    if (SDV_HEAP_MEASURED && resident.front() > 0) {
        EXPECT_LT(resident.back() - resident[1], 48 * 1024);
    }
    EXPECT_TRUE(dialogs.Texts().isEmpty()) << dialogs.Texts().join(u'\n').toStdString();
    EXPECT_TRUE(form->TimerRead.Enabled());

    // The window shows the newest lines; the session keeps every one of them, and
    // saving writes them all.
    const qint64 sessionLines = form->Log->SessionText().LineCount();
    EXPECT_GT(sessionLines, 5 * TFormMain::LogLineLimit);
    EXPECT_EQ(form->Log->toPlainText().section(QLatin1Char('\n'), -1),
              form->ExchangeLogLines().back());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("day.sdv"));
    dialogs.saveNames.push_back(path);
    form->ActSaveToFile->trigger();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.count("\r\n"), sessionLines);
    EXPECT_TRUE(bytes.startsWith(EncodeCp1251(form->ExchangeLogLines().front()) + "\r\n"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join(u'\n').toStdString();
}

}  // namespace
}  // namespace sdv::test
