// Pictures of the program's windows for the README: the program as it starts, with
// Qt's Russian texts and its own dialogs, driven through a scene on the demo line in
// real time. scripts/screenshot.sh runs it under a virtual X server of 1366 x 768,
// the screen of a common laptop.
//   sdv-screens SCENE OUT.png
// Scenes (a window's picture, or the whole screen where the fit is the point):
//   main      the main window after a scan of the demo line and a few automatic
//             reads of its first detector
//   trend     the same with the trend section unfolded and scrolled into view,
//             after half a minute of reading (the whole screen)
//   scrolled  the main window reading its first detector, the trend unfolded and the
//             device panel scrolled to its end: the panel's caption stays in view
//   port      the port settings dialog ("...") over the main window (the whole screen)
//   file      the file dialog of "Сохр." (the whole screen)
//   monitor   the line monitor beside the main window: automatic reading of the first
//             detector, then a scan (the whole screen)
//   settings  the differences of a write of settings from a file to the first detector
//             (the whole screen)
//   menu      the device tree's pop-up menu on the first detector (the whole screen)
//   certificate  OUT.pdf: the calibration certificate of the first detector, from a
//             journal holding a zero and a span of it made today (its identity and
//             readings from a read of it)
//   line-report  OUT.pdf: the line report of the demo line, each detector read by the
//             window, with that journal and older calibrations of two others
//   journal   the journal window beside the main window, with a visit's records of the
//             demo line (the whole screen)
//   plan      the check of the demo line against its plan (src/sim/examples/demo-plan.csv)
//             from the tree's pop-up menu: its table beside the main window, the tags
//             in the tree (the whole screen)

#include "app/GasTestDialog.h"
#include "app/Images.h"
#include "app/PlanWindow.h"
#include "app/QtDialogs.h"
#include "app/Services.h"
#include "app/Translations.h"
#include "app/UnitMain.h"
#include "app/UnitJournal.h"
#include "app/UnitMonitor.h"
#include "app/widgets/DeviceBox.h"
#include "app/widgets/ToolPanel.h"
#include "app/widgets/TrendChart.h"
#include "link/Clock.h"
#include "operations/core/SettingsFile.h"
#include "operations/core/report/ReportPdf.h"
#include "support/MemoryJournal.h"
#include "sim/DemoLine.h"
#include "support/MemoryJournal.h"
#include "support/TreeClicks.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

using namespace sdv;

// Qt's own dialogs, but a file to open named by the scene.
class TSceneDialogs final : public IDialogs {
public:
    QString OpenName;  // empty: Qt's dialog

    TMsgResult MessageBox(QWidget* parent, const QPoint& pos, const QString& text, TMsgKind kind,
                          TMsgButtons buttons) override
    {
        return qt_.MessageBox(parent, pos, text, kind, buttons);
    }
    void ShowError(QWidget* parent, const QString& text) override { qt_.ShowError(parent, text); }
    QString SaveFileName(QWidget* parent, const TFileDialogSpec& spec) override { return qt_.SaveFileName(parent, spec); }
    QString OpenFileName(QWidget* parent, const TFileDialogSpec& spec) override
    {
        return OpenName.isEmpty() ? qt_.OpenFileName(parent, spec) : OpenName;
    }
    bool PortSettings(QWidget* parent, const QString& portName, TLineSettings& settings) override
    {
        return qt_.PortSettings(parent, portName, settings);
    }
    bool ConfirmSettings(QWidget* parent, const TSettingsQuestion& question, bool& withLine) override
    {
        return qt_.ConfirmSettings(parent, question, withLine);
    }
    bool ChooseDetectors(QWidget* parent, const QString& title, const QStringList& names,
                         std::vector<int>& chosen) override
    {
        return qt_.ChooseDetectors(parent, title, names, chosen);
    }
    bool AskText(QWidget* parent, const QString& title, const QString& label, QString& text) override
    {
        return qt_.AskText(parent, title, label, text);
    }

private:
    TQtDialogs qt_;
};

struct TScene {
    QtClock clock;
    TSceneDialogs dialogs;
    DemoLine demo{clock};
    TServices services{clock, dialogs, demo.Factory(nullptr)};
    std::unique_ptr<TFormMain> form;

    TScene()
    {
        form = std::make_unique<TFormMain>(services);
        form->ComBox->SetExtraEntries(DemoLine::PortEntries());
        form->show();
        clock.RunFor(300);
    }

    // The demo line picked from the port list, the line scanned until its last
    // detector is in the tree, the scan stopped.
    bool ScanDemoLine()
    {
        TDeviceBox* box = form->ComBox;
        box->setFocus();
        box->lineEdit()->setText(DemoLineText);
        box->lineEdit()->setModified(true);
        QTest::keyClick(box, Qt::Key_Return);
        form->ActFind->trigger();
        const bool found =
            clock.RunUntil([&] { return test::DeviceNode(form->DevTree, DemoAddress::Last) != nullptr; }, 30000);
        form->ActStop->trigger();
        clock.RunFor(500);
        return found;
    }

    void ReadDetector(int address, int ms)
    {
        QTreeWidgetItem* node = test::DeviceNode(form->DevTree, address);
        if (!node)
            return;
        test::ClickNode(form->DevTree, node);
        clock.RunFor(500);
        form->BtRead->click();
        clock.RunFor(ms);
    }

    // The demo line scanned, the trend unfolded and scrolled into view, the first
    // detector read automatically for ms.
    bool ReadWithTrend(int ms)
    {
        if (!ScanDemoLine())
            return false;
        form->DevPanel->Section(5)->SetCollapsed(false);
        form->DevScroll->ensureWidgetVisible(form->TrendChart);
        ReadDetector(DemoAddress::Methane, ms);
        return true;
    }

    // Registers 0..18 of the detector as the window last read them.
    TRegisterSnapshot Registers(int address) const
    {
        TRegisterSnapshot regs{};
        if (const TDevice* d = form->Devices.At(address))
            std::copy(d->Regs.begin(), d->Regs.end(), regs.begin());
        return regs;
    }

    // A journal of the demo line: a zero and a span of the first detector an hour ago
    // (as found and as left around the reading the window has of it), a span of the
    // second eight months ago and a zero of the fourth three months ago.
    std::shared_ptr<test::TMemoryJournal> Journal()
    {
        auto journal = std::make_shared<test::TMemoryJournal>();
        journal->Settings.insert(QStringLiteral("engineer"), QStringLiteral("Иванов И. И."));
        const QDateTime now = QDateTime::currentDateTime();
        const auto record = [&](int address, TJournalAction action, const QDateTime& at) {
            const TReportDetector d = ReportDetectorOf(address, Registers(address));
            TJournalRecord r;
            r.At = at.toUTC();
            r.Engineer = QStringLiteral("Иванов И. И.");
            r.Port = DemoLineText;
            r.Address = address;
            r.Serial = d.Serial;
            r.Model = d.Model;
            r.Firmware = d.Firmware;
            r.Gas = d.Gas;
            r.Range = d.Range;
            r.Threshold1 = d.Threshold1;
            r.Threshold2 = d.Threshold2;
            r.Action = action;
            return r;
        };
        const auto reading = [](const QDateTime& at, double v) {
            return TJournalReading{at.toUTC(), v, QStringLiteral("%1 %НКПР").arg(v, 0, 'f', 1)};
        };
        const QDateTime zeroAt = now.addSecs(-3600);
        TJournalRecord zero = record(DemoAddress::Methane, TJournalAction::Zero, zeroAt);
        zero.AsFound = reading(zeroAt.addSecs(-40), 0.6);
        zero.AsLeft = reading(zeroAt.addSecs(5), 0.0);
        journal->Add(zero, nullptr);
        const QDateTime spanAt = now.addSecs(-2700);
        TJournalRecord span = record(DemoAddress::Methane, TJournalAction::Span, spanAt);
        span.CalibrationGas = QStringLiteral("50.0 %НКПР");
        span.AsFound = reading(spanAt.addSecs(-60), 46.8);
        span.AsLeft = reading(spanAt.addSecs(5), 50.0);
        journal->Add(span, nullptr);
        TJournalRecord old = record(DemoAddress::OlderFirmware, TJournalAction::Span, now.addMonths(-8));
        journal->Add(old, nullptr);
        TJournalRecord toxic = record(DemoAddress::Toxic, TJournalAction::ToxicZero, now.addMonths(-3));
        journal->Add(toxic, nullptr);
        return journal;
    }

    // Every detector of the demo line read by the window.
    bool ReadAll()
    {
        if (!ScanDemoLine())
            return false;
        for (int a = DemoAddress::Methane; a <= DemoAddress::Last; ++a) {
            ReadDetector(a, 1200);
            form->BtRead->click();  // reading stops
            clock.RunFor(600);
        }
        return true;
    }

    // Runs open (a modal dialog's loop) and takes the picture of the screen once it
    // stands, then closes the dialog.
    bool ScreenWithDialog(const QString& out, const std::function<void()>& open)
    {
        bool ok = false;
        QTimer::singleShot(1500, [&] {
            ok = SaveScreen(out);
            if (QWidget* dlg = QApplication::activeModalWidget())
                dlg->close();
        });
        open();
        return ok;
    }

    static bool Report(bool ok, const QString& path)
    {
        std::fprintf(ok ? stdout : stderr, "%s: %s\n", ok ? "saved" : "could not save", qPrintable(path));
        return ok;
    }
    static bool SaveWindow(QWidget* w, const QString& path) { return Report(w->grab().save(path, "PNG"), path); }
    static bool SaveScreen(const QString& path)
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        return Report(screen && screen->grabWindow(0).save(path, "PNG"), path);
    }
};

const std::map<QString, std::function<bool(const QString&)>> Scenes{
    {QStringLiteral("main"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         s.ReadDetector(DemoAddress::Methane, 5000);
         return TScene::SaveWindow(s.form.get(), out);
     }},
    {QStringLiteral("trend"),
     [](const QString& out) {
         TScene s;
         return s.ReadWithTrend(30000) && TScene::SaveScreen(out);
     }},
    {QStringLiteral("scrolled"),
     [](const QString& out) {
         TScene s;
         if (!s.ReadWithTrend(8000))
             return false;
         QScrollBar* bar = s.form->DevScroll->verticalScrollBar();
         bar->setValue(bar->maximum());
         s.clock.RunFor(500);
         return TScene::SaveWindow(s.form.get(), out);
     }},
    {QStringLiteral("port"),
     [](const QString& out) {
         TScene s;
         return s.ScreenWithDialog(out, [&] { s.form->bCfg->click(); });
     }},
    {QStringLiteral("file"),
     [](const QString& out) {
         TScene s;
         return s.ScreenWithDialog(out, [&] { s.form->Dialogs().SaveFileName(s.form.get(), s.form->SaveDialog); });
     }},
    {QStringLiteral("settings"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         s.ReadDetector(DemoAddress::Methane, 2500);
         s.form->BtRead->click();
         s.clock.RunFor(1500);
         const TDevice* d = s.form->Devices.At(DemoAddress::Methane);
         if (!d)
             return false;
         TRegisterSnapshot regs{};
         std::copy(d->Regs.begin(), d->Regs.end(), regs.begin());
         // the file of a detector this one replaces: other thresholds, relays, range, address
         TDetectorSettings file = SettingsOfRead(regs);
         file.Values[Reg::Threshold1] = 150;
         file.Values[Reg::Threshold2] = 300;
         file.Values[Reg::Hysteresis] = 30;
         file.Values[Reg::StateWord] = StateBit::Relay1Closed | StateBit::Relay2Closed;
         file.Values[Reg::RangeHigh] = 220;
         file.Values[Reg::LineSettings] = LineWord::Make(12, 3, 2, 0);
         const TSettingsPlan plan = PlanSettingsWrite(file, DemoAddress::Methane, regs, false);
         if (!plan.Ok())
             return false;
         const TDetectorRef ref{{DemoPortName, DemoAddress::Methane, d->Serial}, 0};
         return s.ScreenWithDialog(out, [&] {
             bool withLine = false;
             s.form->Dialogs().ConfirmSettings(
                 s.form.get(), TFormMain::SettingsQuestion(ref, QStringLiteral("/home/service/sdv-09400088.json"), plan),
                 withLine);
         });
     }},
    {QStringLiteral("journal"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         s.ReadDetector(DemoAddress::Methane, 2500);
         // a visit's records as the recorder writes them, from the detectors' last reads
         auto journal = std::make_shared<test::TMemoryJournal>();
         journal->Settings.insert(QStringLiteral("engineer"), QStringLiteral("Иванов И.И."));
         SetProgramJournal(journal);
         TJournalRecorder& rec = s.form->Recorder;
         rec.Refused(DemoAddress::Methane, TJournalAction::Zero, QStringLiteral("Прибор неработоспособен!"));
         const TDevice* d = s.form->Devices.At(DemoAddress::Methane);
         if (!d || journal->Records.empty())
             return false;
         const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
         TJournalRecord base = journal->Records.front();
         journal->Records.clear();
         const auto add = [&](TJournalAction action, int minute, TJournalResult result, const QString& message) {
             TJournalRecord r = base;
             r.At = start.addSecs(60LL * minute);
             r.Action = action;
             r.Result = result;
             r.Message = message;
             journal->Add(r, nullptr);
             return &journal->Records.back();
         };
         add(TJournalAction::LogRead, 0, TJournalResult::Done, QString());
         TJournalRecord* zero = add(TJournalAction::Zero, 4, TJournalResult::Done, QStringLiteral("Установка 0 произведена"));
         zero->AsFound = {start.addSecs(230), 0.4, QStringLiteral("0.4 %НКПР")};
         zero->AsLeft = {start.addSecs(250), 0.0, QStringLiteral("0.0 %НКПР")};
         TJournalRecord* span = add(TJournalAction::Span, 9, TJournalResult::Done, QStringLiteral("Градуировка произведена"));
         span->CalibrationGas = QStringLiteral("50 %НКПР");
         span->AsFound = {start.addSecs(530), 46.2, QStringLiteral("46.2 %НКПР")};
         span->AsLeft = {start.addSecs(560), 50.0, QStringLiteral("50.0 %НКПР")};
         TJournalRecord* opts = add(TJournalAction::Options, 12, TJournalResult::Done, QStringLiteral("Параметры изменены!"));
         opts->Changes.push_back(JournalChangeOf(DemoAddress::Methane, [&] {
             TRegisterSnapshot regs{};
             std::copy(d->Regs.begin(), d->Regs.end(), regs.begin());
             return regs;
         }(), Reg::Threshold1, 150));
         add(TJournalAction::GasRange, 14, TJournalResult::Refused, QStringLiteral("Ошибка записи!"));
         add(TJournalAction::LogErase, 16, TJournalResult::Failed, QStringLiteral("Ошибка градуировки!"));
         s.form->ActJournal->trigger();
         s.clock.RunFor(1000);
         const bool ok = TScene::SaveScreen(out);
         SetProgramJournal(nullptr);
         return ok;
     }},
    {QStringLiteral("plan"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         auto journal = std::make_shared<test::TMemoryJournal>();
         journal->Settings.insert(QStringLiteral("engineer"), QStringLiteral("Иванов И. И."));
         SetProgramJournal(journal);
         s.dialogs.OpenName = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../src/sim/examples/demo-plan.csv");
         s.form->ActCheckPlan->trigger();
         const bool checked =
             s.clock.RunUntil([&] { return s.form->findChild<TPlanCheckDialog*>() != nullptr; }, 30000);
         auto* dialog = s.form->findChild<TPlanCheckDialog*>();
         bool ok = false;
         if (checked && dialog) {
             dialog->resize(820, 400);
             dialog->move(s.form->geometry().right() - 700, s.form->geometry().top() + 250);
             s.clock.RunFor(800);
             ok = TScene::SaveScreen(out);
         }
         SetProgramJournal(nullptr);
         return ok;
     }},
    {QStringLiteral("menu"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         QTreeWidgetItem* node = test::DeviceNode(s.form->DevTree, DemoAddress::Methane);
         if (!node)
             return false;
         test::ClickNode(s.form->DevTree, node);
         s.clock.RunFor(300);
         const QRect r = s.form->DevTree->visualItemRect(node);
         s.form->MenuLog->popup(s.form->DevTree->viewport()->mapToGlobal(r.center()));
         s.clock.RunFor(800);
         const bool ok = TScene::SaveScreen(out);
         s.form->MenuLog->hide();
         return ok;
     }},
    {QStringLiteral("certificate"),
     [](const QString& out) {
         TScene s;
         if (!s.ReadAll())
             return false;
         const auto journal = s.Journal();
         const std::int32_t serial = ReportDetectorOf(DemoAddress::Methane, s.Registers(DemoAddress::Methane)).Serial;
         const std::optional<TCertificate> c = MakeCertificate(*journal, serial, QDateTime::currentDateTime(), nullptr);
         return c && TScene::Report(SaveCertificatePdf(out, *c).Ok, out);
     }},
    {QStringLiteral("line-report"),
     [](const QString& out) {
         TScene s;
         if (!s.ReadAll())
             return false;
         const auto journal = s.Journal();
         std::vector<TReportDetector> detectors;
         for (int a = DemoAddress::Methane; a <= DemoAddress::Last; ++a)
             detectors.push_back(ReportDetectorOf(a, s.Registers(a)));
         const std::optional<TLineReport> r = MakeLineReport(detectors, journal.get(), QDateTime::currentDateTime(),
                                                             DemoLineText, KeptEngineer(journal.get()), nullptr);
         return r && TScene::Report(SaveLineReportPdf(out, *r).Ok, out);
     }},
    {QStringLiteral("gastest"),
     [](const QString& out) {
         // the demo line's gas-test detector: its gas comes at the 30th second
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         s.ReadDetector(DemoAddress::GasTest, 1200);
         s.form->BtRead->click();  // reading stops
         s.clock.RunFor(600);
         s.form->ActGasTestItem->trigger();
         auto* dialog = s.form->findChild<TGasTestDialog*>();
         if (!dialog)
             return false;
         dialog->resize(640, 620);
         dialog->move(s.form->geometry().right() - 660, s.form->geometry().top() + 40);
         dialog->Start->click();
         const bool done = s.clock.RunUntil([&] { return !dialog->Running(); }, 300000);
         s.clock.RunFor(500);
         return done && TScene::SaveScreen(out);
     }},
    {QStringLiteral("monitor"),
     [](const QString& out) {
         TScene s;
         if (!s.ScanDemoLine())
             return false;
         s.form->ActMonitor->trigger();
         s.ReadDetector(DemoAddress::Methane, 4500);
         s.form->BtRead->click();  // reading stops: the scan has the line
         s.form->ActFind->trigger();
         s.clock.RunFor(6000);  // detectors 1..6 answer, then the first silent addresses time out
         return TScene::SaveScreen(out);
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InstallQtTranslations(app);
    UseWindowStyle();
    AddShippedFonts();
    const QStringList args = app.arguments();
    if (args.size() != 3 || !Scenes.count(args[1])) {
        QStringList names;
        for (const auto& [name, scene] : Scenes)
            names << name;
        std::fprintf(stderr, "usage: sdv-screens SCENE OUT.png   (scenes: %s)\n", qPrintable(names.join(u' ')));
        return 2;
    }
    return Scenes.at(args[1])(args[2]) ? 0 : 1;
}
