// The trend section of the device panel and the line monitor window, with detectors
// on the simulated line and virtual time: an hour of automatic reading, a new
// selection, the saved files, and the marks of what the master drops.

#include "support/WindowFixture.h"

#include "app/UnitMonitor.h"
#include "app/widgets/FloatSpinEdit.h"
#include "app/widgets/ToolPanel.h"
#include "app/widgets/TrendChart.h"
#include "device/NumberText.h"
#include "link/files/Cp1251.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace sdv::test {
namespace {

class TrendMonitorTest : public WindowFixture {
protected:
    void SetUp() override
    {
        det = &AddDetector(SimModel::Sdv11, 5, 9400005);
        other = &AddDetector(SimModel::Sdv12, 9, 9500009);
        ASSERT_TRUE(Scan());
        form->ClockZero = QDateTime(QDate(2026, 3, 1), QTime(9, 0));
    }

    TFormMonitor* OpenMonitor()
    {
        form->ActMonitor->trigger();
        EXPECT_TRUE(form->FormMonitor && form->FormMonitor->Listening());
        return form->FormMonitor;
    }
    // The monitor lines that carry a mark.
    QStringList Marked(const QString& mark) const
    {
        QStringList out;
        for (const QString& l : form->FormMonitor->Lines())
            if (l.contains(QStringLiteral("  << ") + mark + QStringLiteral(" >>")))
                out << l;
        return out;
    }
    QByteArray ReadFile(const QString& path) const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    SimDetector* det = nullptr;
    SimDetector* other = nullptr;
    QTemporaryDir dir;
};

TEST_F(TrendMonitorTest, TrendSectionIsFoldedBelowTheExchangeLog)
{
    ASSERT_EQ(form->DevPanel->SectionCount(), 6);
    TToolSection* s = form->DevPanel->Section(5);
    EXPECT_EQ(s->Caption(), "Тренд");
    EXPECT_TRUE(s->Collapsible());
    EXPECT_TRUE(s->Collapsed());
    EXPECT_TRUE(s->isAncestorOf(form->TrendChart));
    EXPECT_EQ(form->TrendChart->objectName(), "TrendChart");
    EXPECT_GT(s->y(), form->DevPanel->Section(4)->y());
    // The panel takes the height of its sections, folded or not (the exchange log giving
    // up what the window lacks); the window no more than the screen has room for (the
    // panel then scrolls).
    const int folded = form->DevPanel->height();
    const int window = form->height();
    s->SetCollapsed(false);
    EXPECT_EQ(form->DevPanel->height(), form->DevPanel->LeastHeight());
    EXPECT_EQ(form->DevPanel->LeastHeight(), form->DevPanel->ContentHeight() - form->DevPanel->Section(4)->DesignHeight()
                                                 + TToolSection::CaptionHeight + TToolPanel::MinStretchBody);
    EXPECT_GE(form->height(), window);
    EXPECT_EQ(form->StatBar->geometry().bottom() + 1, form->height());
    s->SetCollapsed(true);
    EXPECT_EQ(form->DevPanel->height(), folded);
    EXPECT_EQ(form->height(), window);
}

TEST_F(TrendMonitorTest, AnHourOfAutomaticReadingAndANewSelection)
{
    Read(5);
    form->ActRenew->trigger();
    det->SetGasLevel(300);
    RunFor(30 * 60 * 1000);
    det->SetGasLevel(150);
    RunFor(31 * 60 * 1000);
    form->ActReadStop->trigger();

    const auto& samples = form->Trend.Samples();
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(form->Trend.Address(), 5);
    // the last hour of readings, one every 2 s
    EXPECT_GE(samples.back().TimeMs - samples.front().TimeMs, 60 * 60 * 1000 - 2000);
    EXPECT_GE(samples.size(), 1800u);
    // The last reading as the panel shows it.
    const TTrendSample& last = samples.back();
    EXPECT_EQ(FixedText(last.Concentration, 4, last.Decimals), form->EditConc->text());
    EXPECT_EQ(last.Unit, form->CBoxUnit->currentText());
    EXPECT_DOUBLE_EQ(form->Trend.RangeTop, form->EditURV->Value());
    EXPECT_DOUBLE_EQ(form->Trend.Threshold1, form->EditLimit1->Value());
    // The readings followed the gas.
    const auto shown = [](const TTrendSample& s) { return s.Concentration; };
    EXPECT_GT(shown(samples[samples.size() / 4]), shown(last));

    // The chart draws what it holds.
    form->DevPanel->Section(5)->SetCollapsed(false);
    const QImage picture = form->TrendChart->Picture(QSize(400, 200));
    EXPECT_FALSE(picture.isNull());

    // Another detector starts the trend anew, at once.
    Select(9);
    EXPECT_EQ(form->Trend.Address(), 9);
    EXPECT_TRUE(form->Trend.Empty());
    Read(9);
    EXPECT_EQ(form->Trend.Samples().size(), 1u);
    // Selecting it again keeps what it has.
    Select(9);
    EXPECT_EQ(form->Trend.Samples().size(), 1u);
}

TEST_F(TrendMonitorTest, OnlyReadsOfTheConcentrationAreReadings)
{
    Read(5);
    ASSERT_EQ(form->Trend.Samples().size(), 1u);
    std::array<std::uint16_t, 19> snapshot{};
    for (int r = 0; r < 19; ++r)
        snapshot[static_cast<std::size_t>(r)] = det->Register(r);
    // The echo of a write to register 6 (a fixed loop current) is decoded but is no reading,
    // nor is a read that leaves register 6 out.
    form->DecodeRegisters(6, 5, snapshot, 6, 6);
    form->DecodeRegisters(3, 5, snapshot, 7, 18);
    EXPECT_EQ(form->Trend.Samples().size(), 1u);
    form->DecodeRegisters(3, 5, snapshot, 0, 18);
    EXPECT_EQ(form->Trend.Samples().size(), 2u);
}

TEST_F(TrendMonitorTest, TrendFileAndPicture)
{
    Read(5);
    RunFor(2000);
    Read(5);
    ASSERT_EQ(form->Trend.Samples().size(), 2u);

    const QString csv = dir.filePath("trend");
    dialogs.saveNames = {csv + ".csv"};
    form->SpBtTrendSave->click();
    ASSERT_EQ(dialogs.saveSpecs.size(), 1u);
    EXPECT_EQ(dialogs.saveSpecs[0].DefaultExt, "csv");
    const QByteArray bytes = ReadFile(csv + ".csv");
    const QStringList lines = DecodeCp1251(bytes).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4);  // header, two readings, nothing after the last CR LF
    EXPECT_EQ(lines[0], "Время;Концентрация;Единица;Ток, мА;Состояние");
    EXPECT_TRUE(lines[3].isEmpty());
    for (int i = 1; i <= 2; ++i) {
        const QStringList cells = lines[i].split(QLatin1Char(';'));
        ASSERT_EQ(cells.size(), 5) << lines[i].toStdString();
        EXPECT_TRUE(cells[0].startsWith("01.03.2026 09:"));
        EXPECT_EQ(cells[1], form->EditConc->text());
        EXPECT_EQ(cells[2], form->CBoxUnit->currentText());
        EXPECT_EQ(cells[3], form->EditI->text());
        EXPECT_EQ(cells[4], form->Devices[5]->StateText);
    }

    dialogs.saveNames = {dir.filePath("trend.png")};
    form->SpBtTrendPicture->click();
    QImage png;
    ASSERT_TRUE(png.load(dir.filePath("trend.png")));
    EXPECT_EQ(png.size(), QSize(820, 360));

    // A file that cannot be written: the standard error display, nothing left behind.
    dialogs.saveNames = {dir.filePath("no/such/folder/trend.csv")};
    form->SpBtTrendSave->click();
    EXPECT_EQ(dialogs.errors.size(), 1);
    // Cancelled: nothing written, nothing shown.
    form->SpBtTrendSave->click();
    EXPECT_EQ(dialogs.errors.size(), 1);
}

TEST_F(TrendMonitorTest, MonitorMarksWhatTheMasterDrops)
{
    Select(5);
    OpenMonitor();
    const auto expectMarked = [this](const QString& mark, int count) {
        EXPECT_EQ(Marked(mark).size(), count) << mark.toStdString() << "\n"
                                              << form->FormMonitor->Lines().join('\n').toStdString();
    };

    // Noise before a frame: the bytes are skipped, the reply is taken.
    det->Faults.Noise = QByteArray::fromHex("FF00A5");
    Read(5);
    expectMarked(QStringLiteral("Пропущенные байты"), 1);
    EXPECT_TRUE(Marked(QStringLiteral("Пропущенные байты"))[0].endsWith(">>  FF 00 A5"));
    det->Faults.Noise.clear();

    // A reply with a bad CRC: dropped, and the time-out follows.
    det->Faults.BadCrc = true;
    form->RequestRegisters(5);
    RunUntilIdle();
    RunFor(1200);
    expectMarked(QStringLiteral("Ошибка CRC!"), 1);
    EXPECT_TRUE(Marked(QStringLiteral("Ошибка CRC!"))[0].contains(QStringLiteral("Прибор:5  Функция:03")));
    expectMarked(QStringLiteral("Нет ответа"), 1);  // a frame with a bad CRC is no reply
    det->Faults.BadCrc = false;

    // A reply after its time-out.
    det->Faults.DelayUs = 1500 * 1000;
    form->RequestRegisters(5);
    RunFor(3000);
    expectMarked(QStringLiteral("Нет ответа"), 2);
    expectMarked(QStringLiteral("Ответ после тайм-аута"), 1);
    det->Faults.DelayUs = 0;

    // Every line: time to the millisecond, direction, bytes.
    const QStringList lines = form->FormMonitor->Lines();
    ASSERT_FALSE(lines.isEmpty());
    const QRegularExpression shape(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  (Tx|Rx)  "));
    for (const QString& l : lines)
        EXPECT_TRUE(shape.match(l).hasMatch()) << l.toStdString();
    EXPECT_EQ(form->FormMonitor->MonitorText->toPlainText().split('\n'), lines);

    // Closed, it listens no more and the master keeps nothing for it.
    form->FormMonitor->close();
    EXPECT_FALSE(form->FormMonitor->Listening());
    EXPECT_FALSE(form->Modbus.OnFrame);
    EXPECT_FALSE(form->ComPort.OnServiceData);
    Read(5);
    EXPECT_EQ(form->FormMonitor->Lines(), lines);
}

TEST_F(TrendMonitorTest, MonitorOpensBesideTheMainWindowAndWrapsLongReplies)
{
    Select(5);
    TFormMonitor* m = OpenMonitor();
    EXPECT_FALSE(m->frameGeometry().intersects(form->frameGeometry()));
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(m->frameGeometry()));
    Read(5);
    m->ShowPending();
    QCoreApplication::processEvents();
    // the reply of 19 registers with its decoding: no scrolling to the right
    ASSERT_GE(m->MonitorText->document()->blockCount(), 2);
    EXPECT_EQ(m->MonitorText->horizontalScrollBar()->maximum(), 0);
    const QTextBlock reply = m->MonitorText->document()->lastBlock();
    EXPECT_TRUE(reply.text().contains(QStringLiteral("0012=")));
    EXPECT_GT(reply.layout()->lineCount(), 1) << "wrapped";
    for (int i = 0; i < reply.layout()->lineCount(); ++i)
        EXPECT_LE(reply.layout()->lineAt(i).naturalTextWidth(), m->MonitorText->viewport()->width());
    // opened again, it stays where the user put it
    m->move(m->pos() + QPoint(0, 5));
    const QPoint put = m->pos();
    m->close();
    form->ActMonitor->trigger();
    EXPECT_EQ(m->pos(), put);
}

TEST_F(TrendMonitorTest, MonitorDuringAScanShowsLateRepliesAndTimeouts)
{
    det->Faults.DelayUs = 600 * 1000;  // past the scan's 500 ms: answered while the next probe is out
    OpenMonitor();
    ASSERT_TRUE(Scan());
    EXPECT_GE(Marked(QStringLiteral("Нет ответа")).size(), 240);
    EXPECT_EQ(Marked(QStringLiteral("Ответ после тайм-аута")).size(), 1);
}

TEST_F(TrendMonitorTest, MonitorShowsTheServiceTextPausesClearsAndSaves)
{
    Read(5);
    TFormMonitor* m = OpenMonitor();
    form->ActDelLog->setEnabled(true);
    form->ActDelLog->trigger();
    ASSERT_TRUE(RunUntil([this] { return !form->Calibrating(); }, 30000));
    const QStringList lines = m->Lines();
    const auto has = [&lines](const QString& tail) {
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(tail); });
    };
    EXPECT_TRUE(has(QStringLiteral("Tx  \"#05WRLOG\\r\""))) << lines.join('\n').toStdString();
    EXPECT_TRUE(has(QStringLiteral("Rx  \"OK\"")));
    EXPECT_TRUE(has(QStringLiteral("Tx  \"MODBUS\\r\"")));
    EXPECT_TRUE(has(QStringLiteral("Функция:06  Регистр:0063 = 2C6E")));

    // Saved as text: the lines in Windows-1251, each ending with CR LF.
    dialogs.saveNames = {dir.filePath("line.txt")};
    m->BtSave->click();
    EXPECT_EQ(ReadFile(dir.filePath("line.txt")), EncodeCp1251(lines.join("\r\n") + "\r\n"));

    // Paused: nothing is added; cleared: nothing is left.
    m->BtPause->click();
    EXPECT_TRUE(m->Paused());
    EXPECT_EQ(m->BtPause->text(), "Продолжить");
    Read(5);
    EXPECT_EQ(m->Lines(), lines);
    m->BtPause->click();
    Read(5);
    EXPECT_GT(m->Lines().size(), lines.size());
    m->BtClear->click();
    EXPECT_TRUE(m->Lines().isEmpty());
    EXPECT_TRUE(m->MonitorText->toPlainText().isEmpty());
}

}  // namespace
}  // namespace sdv::test
