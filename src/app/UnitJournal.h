#pragma once
// TFormJournal: the service journal's window. The records newest first (taken from
// the journal as the list scrolls), filtered by serial number, address, kind of
// action and dates; the detector selected in the main window's tree at one click; the
// records shown exported to a ";"-separated file; the engineer's name the records
// carry, and the way for another window to ask for a detector's certificate.

#include "app/Dialogs.h"
#include "app/GasTestDialog.h"
#include "operations/core/journal/JournalModel.h"

#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace sdv {

class TFormJournal : public QWidget {
    Q_OBJECT
public:
    TFormJournal(IDialogs& dialogs, QWidget* parent);

    static QString CaptionText() { return QStringLiteral("Журнал работ"); }

    // The journal shown (null: the program's, ProgramJournal()).
    void SetJournal(IJournal* journal);
    // Loads the records of the filter typed again (a record was added).
    void Refresh();

    // The filter as the controls give it; false (and the user told) for a serial
    // number that is no number.
    bool FilterOfControls(TJournalFilter& filter);
    // "Найти": the records of the filter typed.
    void BtFindClick();
    // "Выбранный прибор": the records of the detector selected in the tree.
    void BtSelectedClick();
    // "Все записи": the filter cleared.
    void BtAllClick();
    // "Экспорт…": the records of the filter into a ";"-separated file.
    void BtExportClick();
    // "Изменить…": the engineer's name asked for and kept.
    void BtEngineerClick();
    // "Протокол…": the certificate of the selected record's detector.
    void BtCertificateClick();

    // The serial number of the detector selected in the main window (none: no detector).
    std::function<std::optional<std::int32_t>()> SelectedSerial;
    // Asked for the calibration certificate of a detector (its serial number).
    std::function<void(std::int32_t serial)> CertificateOf;

    TJournalModel* Model() const { return model_; }

    QLineEdit* EditSerial = nullptr;
    QLineEdit* EditAddress = nullptr;
    QComboBox* CBoxAction = nullptr;
    QCheckBox* ChBoxSince = nullptr;
    QDateEdit* EditSince = nullptr;
    QCheckBox* ChBoxUntil = nullptr;
    QDateEdit* EditUntil = nullptr;
    QPushButton* BtFind = nullptr;
    QPushButton* BtSelected = nullptr;
    QPushButton* BtAll = nullptr;
    QPushButton* BtExport = nullptr;
    QPushButton* BtCertificate = nullptr;
    QPushButton* BtEngineer = nullptr;
    QLabel* LEngineer = nullptr;
    QLabel* LCount = nullptr;
    QTableView* Table = nullptr;
    // The curve of the gas test selected in the table (hidden for any other record).
    TGasCurve* GasCurve = nullptr;

private:
    IJournal* Journal() const;
    void ShowEngineer();
    void ShowCount();
    void Apply(const TJournalFilter& filter);
    void ClearControls();
    void Tell(const QString& text, TMsgKind kind = TMsgKind::Information);
    // A read of the journal that failed, told in a message box (once while it fails the same way).
    void TellNotRead(const QString& error);
    // The number typed in edit (none when empty); false, and the user told refusal
    // (with %1 for the text), for one that is not a number within low..high.
    bool NumberOfEdit(const QLineEdit* edit, qlonglong low, qlonglong high, const QString& refusal,
                      std::optional<qlonglong>& number);

    IDialogs& dialogs_;
    IJournal* journal_ = nullptr;
    TJournalModel* model_ = nullptr;
    QString toldNotRead_;
};

// Asks the engineer's name through dialogs and keeps it as the journal's "engineer"
// setting: false when the user cancelled (or the journal could not keep it, told).
bool AskEngineerName(IDialogs& dialogs, QWidget* parent, IJournal& journal);

}  // namespace sdv
