// The main window's side of the service journal: the recorder of the window's line
// (its port, the engineer, a record that could not be written), the engineer's name
// asked for while none is kept, and the journal window.

#include "app/Reports.h"
#include "app/UnitJournal.h"
#include "app/UnitMain.h"
#include "app/WindowFit.h"
#include "app/widgets/DeviceBox.h"
#include "operations/core/journal/Engineer.h"
#include "operations/core/journal/SqlJournal.h"

#include <QPlainTextEdit>
#include <QTreeWidgetItem>

namespace sdv {

void TFormMain::SetUpJournal()
{
    // asked before the first operation that writes, a run's steps too
    Line.BeforeBegin = [this](const TOperation& op) { AskEngineer(op); };
    Recorder.Engineer = [] { return KeptEngineer(ProgramJournal()); };
    Recorder.OnLost = [this](const QString& text) { JournalLost(text); };
    Recorder.OnAdded = [this](const TJournalRecord&) {
        if (FormJournal && FormJournal->isVisible())
            FormJournal->Refresh();
    };
}

void TFormMain::AskEngineer(const TOperation& op)
{
    IJournal* journal = ProgramJournal();
    // asked each time while no name is kept: a question cancelled once leaves no
    // later record without a name
    if (!journal || !ChangesDetector(op) || !KeptEngineer(journal).isEmpty())
        return;
    // no read begins while the question is open: the operation takes the line after it
    const bool reading = TimerRead.Enabled();
    TimerRead.SetEnabled(false);
    AskEngineerName(Dialogs(), this, *journal);
    TimerRead.SetEnabled(reading);
}

void TFormMain::JournalLost(const QString& text)
{
    Log->appendPlainText(QStringLiteral("> ") + text);
    if (lostTold_)
        return;
    lostTold_ = true;
    // said once the operation's own messages are through (the record may be written
    // while the line is being taken)
    lostMessage_ = Clock().Schedule(0, [this] {
        lostMessage_ = 0;
        ShowMessage(QStringLiteral("Журнал работ не записывается: записи о действиях с приборами теряются "
                                   "(причина - в окне обмена). Действия с приборами выполняются."),
                    TMsgKind::Warning);
    });
}

void TFormMain::ActJournalExecute()
{
    if (!FormJournal) {
        FormJournal = new TFormJournal(Dialogs(), this);
        FormJournal->SelectedSerial = [this]() -> std::optional<std::int32_t> {
            if (!SelectedNode)
                return std::nullopt;
            const TDevice* d = Devices[NodeAddress(SelectedNode)];
            if (!d)
                return std::nullopt;
            return d->Serial;
        };
        FormJournal->CertificateOf = [this](std::int32_t serial) { SaveCertificateOf(FormJournal, Dialogs(), serial); };
        OpenBeside(FormJournal, this);
    } else {
        FormJournal->Refresh();
    }
    FormJournal->show();
    FormJournal->raise();
    FormJournal->activateWindow();
}

}  // namespace sdv
