// SDV Tool: creates the main window and the three secondary windows, runs the
// message loop until the main window closes, and returns 0.

#include "app/Images.h"
#include "app/QtDialogs.h"
#include "app/Services.h"
#include "app/Translations.h"
#include "app/UnitAbout.h"
#include "app/UnitMain.h"
#include "app/WindowFit.h"
#include "app/widgets/DeviceBox.h"
#include "link/Clock.h"
#include "link/NetChannel.h"
#include "operations/core/journal/SqlJournal.h"
#include "operations/UnitDlg.h"
#include "service/UnitLog.h"
#include "sim/DemoLine.h"

#include <QApplication>

#include <exception>

namespace {

// An error escaping an event handler is shown by the standard error display and
// the program goes on.
class TApplication final : public QApplication {
public:
    TApplication(int& argc, char** argv, sdv::IDialogs& dialogs) : QApplication(argc, argv), dialogs_(dialogs) {}

    bool notify(QObject* receiver, QEvent* e) override
    {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            dialogs_.ShowError(activeWindow(), QString::fromUtf8(ex.what()));
        } catch (...) {
            dialogs_.ShowError(activeWindow(), QString());
        }
        return false;
    }

private:
    sdv::IDialogs& dialogs_;
};

}  // namespace

int main(int argc, char** argv)
{
    sdv::TQtDialogs dialogs;
    TApplication app(argc, argv, dialogs);
    sdv::InstallQtTranslations(app);
    sdv::UseWindowStyle();
    sdv::AddShippedFonts();
    // the name of the data folder the journal lives in (the command line's too)
    QCoreApplication::setApplicationName(QStringLiteral("sdvtool"));
    // the service journal: --journal FILE, else SDV_JOURNAL, else the user's data folder
    QString journalPath;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i)
        if (args[i] == QLatin1String("--journal"))
            journalPath = args[i + 1];
    QString journalError;
    const bool journalOpen = sdv::OpenProgramJournal(journalPath, &journalError);
    try {
        sdv::QtClock clock;
        // The demo line's port opens the simulated detectors, rfc2217:// and tcp://
        // a line behind a serial device server; every other port name is a serial port.
        sdv::DemoLine demoLine(clock);
        sdv::TServices services{clock, dialogs, demoLine.Factory(sdv::PortChannelFactory(clock))};

        // The main window owns the other three: they stay above it and go with it.
        sdv::TFormMain formMain(services);
        formMain.ComBox->SetExtraEntries(sdv::DemoLine::PortEntries());
        formMain.ShowPortText();
        new sdv::TFormDlg(&formMain);
        new sdv::TAboutBox(&formMain);
        sdv::OpenBeside(new sdv::TFormLog(&formMain), &formMain);

        // Closing the main window ends the program, whatever else is open.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&formMain, &sdv::TFormMain::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
        formMain.show();
        if (!journalOpen)
            formMain.ShowMessage(QStringLiteral("Журнал работ не открыт: ") + journalError
                                     + QStringLiteral(".\nДействия с приборами выполняются, но записи о них теряются."),
                                 sdv::TMsgKind::Warning);
        TApplication::exec();
    } catch (const std::exception& e) {
        dialogs.ShowError(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        dialogs.ShowError(nullptr, QString());
    }
    sdv::SetProgramJournal(nullptr);  // closed while the application is still there
    return 0;
}
