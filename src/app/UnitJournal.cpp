/*
 * Shows the journal's records in a table, narrowed by the conditions above it, and offers export,
 * the engineer's name and the certificate of a record's detector. A search runs from the controls
 * through FilterOfControls and Apply into the model; the model's signals come back to ShowCount
 * and its errors to TellNotRead. Those two share toldNotRead_, which keeps a repeated failure from
 * being told again. SelectedSerial and CertificateOf link the window to its surroundings and are
 * tested before each call, as they may be unset.
 */
#include "app/UnitJournal.h"

#include "link/files/ExchangeLogFile.h"
#include "operations/core/journal/JournalText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace sdv {

namespace {
const QString NoJournal = QStringLiteral("Журнал не открыт");
const QString NotRead = QStringLiteral("Журнал не прочитан");
}  // namespace

// The dialog starts with the name kept now. Returns false on cancel, on a blank name and on a
// failed write, of which the last alone is told to the user.
bool AskEngineerName(IDialogs& dialogs, QWidget* parent, IJournal& journal)
{
    QString name = KeptEngineer(&journal);
    if (!dialogs.AskText(parent, QStringLiteral("Инженер"),
                         QStringLiteral("Фамилия и инициалы инженера (для журнала работ и протоколов):"), name))
        return false;
    // Trims the ends and reduces inner runs of spaces to one, so "  A   B " is stored as "A B" and
    // a text of spaces counts as empty.
    name = name.simplified();
    if (name.isEmpty())
        return false;
    QString error;
    if (!journal.SetSetting(EngineerKey, name, &error)) {
        dialogs.ShowError(parent, QStringLiteral("Имя инженера не сохранено: ") + error);
        return false;
    }
    return true;
}

// Qt::Window makes it a window of its own although it has a parent, which still owns it. The steps
// depend on each other: widgets first, then the layout, the connections, and the journal last.
TFormJournal::TFormJournal(IDialogs& dialogs, QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), model_(new TJournalModel(this))
{
    setObjectName(QStringLiteral("FormJournal"));
    setWindowTitle(CaptionText());
    if (parent)
        setFont(parent->font());
    resize(640, 480);

    const auto label = [this](const QString& text) { return new QLabel(text, this); };
    const auto button = [this](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAutoDefault(false);
        return b;
    };
    EditSerial = new QLineEdit(this);
    EditSerial->setObjectName(QStringLiteral("EditSerial"));
    EditSerial->setPlaceholderText(QStringLiteral("все"));
    EditSerial->setMaximumWidth(90);
    EditAddress = new QLineEdit(this);
    EditAddress->setObjectName(QStringLiteral("EditAddress"));
    EditAddress->setPlaceholderText(QStringLiteral("все"));
    EditAddress->setMaximumWidth(40);
    CBoxAction = new QComboBox(this);
    CBoxAction->setObjectName(QStringLiteral("CBoxAction"));
    // The data -1 stands for no condition on the action, and FilterOfControls tests for it.
    // ClearControls selects index 0, so this item must stay first.
    CBoxAction->addItem(QStringLiteral("Все действия"), -1);
    for (const TJournalAction a : JournalActions())
        CBoxAction->addItem(JournalActionName(a), static_cast<int>(a));
    const QDate today = QDate::currentDate();
    // Both date boxes start unticked, so the dates beside them have no effect until the user ticks
    // them.
    ChBoxSince = new QCheckBox(QStringLiteral("с"), this);
    ChBoxSince->setObjectName(QStringLiteral("ChBoxSince"));
    // addMonths falls back to the month's last day where needed: from 31 March it gives the last
    // day of February.
    EditSince = new QDateEdit(today.addMonths(-1), this);
    EditSince->setObjectName(QStringLiteral("EditSince"));
    ChBoxUntil = new QCheckBox(QStringLiteral("по"), this);
    ChBoxUntil->setObjectName(QStringLiteral("ChBoxUntil"));
    EditUntil = new QDateEdit(today, this);
    EditUntil->setObjectName(QStringLiteral("EditUntil"));
    for (QDateEdit* e : {EditSince, EditUntil}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }

    BtFind = button("BtFind", QStringLiteral("Найти"), QStringLiteral("Показать записи по условиям"));
    BtSelected = button("BtSelected", QStringLiteral("Выбранный прибор"),
                        QStringLiteral("Записи прибора, выбранного в дереве главного окна"));
    BtAll = button("BtAll", QStringLiteral("Все записи"), QStringLiteral("Сбросить условия"));
    BtExport = button("BtExport", QStringLiteral("Экспорт…"), QStringLiteral("Сохранить показанные записи в файл"));
    BtCertificate = button("BtCertificate", QStringLiteral("Протокол градуировки…"),
                           QStringLiteral("Протокол градуировки прибора выбранной записи"));
    BtEngineer = button("BtEngineer", QStringLiteral("Изменить…"), QStringLiteral("Изменить имя инженера"));
    LEngineer = label(QString());
    LEngineer->setObjectName(QStringLiteral("LEngineer"));
    LCount = label(QString());
    LCount->setObjectName(QStringLiteral("LCount"));

    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("Table"));
    // Must come before the column widths and before the connection to selectionModel(): the header
    // has no sections without a model, and setModel installs a new selection model.
    Table->setModel(model_);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Table->setAlternatingRowColors(true);
    Table->setWordWrap(false);
    Table->verticalHeader()->setVisible(false);
    Table->verticalHeader()->setDefaultSectionSize(Table->fontMetrics().height() + 4);
    Table->horizontalHeader()->setStretchLastSection(true);
    // Pixels by column position, in the order of the model's columns; a column added or moved
    // there needs the same change here. The last one is stretched to the window's edge anyway.
    const int widths[] = {120, 170, 85, 45, 75, 60, 55, 110, 95, 80, 80, 200, 260, 80, 110, 110, 100, 90};
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c)
        Table->setColumnWidth(c, widths[c]);

    auto* filters = new QHBoxLayout;
    filters->addWidget(label(QStringLiteral("Зав. номер:")));
    filters->addWidget(EditSerial);
    filters->addWidget(label(QStringLiteral("Адрес:")));
    filters->addWidget(EditAddress);
    filters->addWidget(CBoxAction, 1);
    auto* dates = new QHBoxLayout;
    dates->addWidget(ChBoxSince);
    dates->addWidget(EditSince);
    dates->addWidget(ChBoxUntil);
    dates->addWidget(EditUntil);
    dates->addStretch(1);
    dates->addWidget(BtFind);
    dates->addWidget(BtSelected);
    dates->addWidget(BtAll);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(LCount);
    bottom->addStretch(1);
    bottom->addWidget(LEngineer);
    bottom->addWidget(BtEngineer);
    bottom->addSpacing(12);
    bottom->addWidget(BtCertificate);
    bottom->addWidget(BtExport);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(filters);
    layout->addLayout(dates);
    layout->addWidget(Table, 1);
    // Created without a parent; adding it to the form's layout gives it one, and with that its
    // owner. Hidden explicitly, it stays hidden when the form is shown.
    GasCurve = new TGasCurve;
    GasCurve->setVisible(false);
    layout->addWidget(GasCurve);
    layout->addLayout(bottom);

    connect(BtFind, &QPushButton::clicked, this, [this] { BtFindClick(); });
    connect(BtSelected, &QPushButton::clicked, this, [this] { BtSelectedClick(); });
    connect(BtAll, &QPushButton::clicked, this, [this] { BtAllClick(); });
    connect(BtExport, &QPushButton::clicked, this, [this] { BtExportClick(); });
    connect(BtEngineer, &QPushButton::clicked, this, [this] { BtEngineerClick(); });
    connect(BtCertificate, &QPushButton::clicked, this, [this] { BtCertificateClick(); });
    // Shows the curve when the current record holds a gas test and hides it otherwise. An invalid
    // index, as after the list was emptied, gives a null record. The record pointer is used within
    // the handler and not kept.
    connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& now) {
        const TJournalRecord* r = now.isValid() ? model_->Record(now.row()) : nullptr;
        const bool test = r && r->GasTest;
        if (test) {
            GasCurve->SetParams(r->GasTest->Params);
            GasCurve->SetSamples(r->GasTest->Curve);
        }
        GasCurve->setVisible(test);
    });
    for (QLineEdit* e : {EditSerial, EditAddress})
        connect(e, &QLineEdit::returnPressed, this, [this] { BtFindClick(); });
    // Rows also arrive later, when the table fetches more of a long list, so the count has to
    // follow insertions as well as resets.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { ShowCount(); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { ShowCount(); });
    model_->OnError = [this](const QString& error) { TellNotRead(error); };

    // Null selects the program's journal. Kept after the connections and OnError, so that what
    // this first load reports reaches ShowCount and TellNotRead.
    SetJournal(nullptr);
}

// Looked up anew on each call: a journal set here wins, otherwise it is whatever the program has
// at the moment, possibly null.
IJournal* TFormJournal::Journal() const { return journal_ ? journal_ : ProgramJournal(); }

// The window keeps the pointer without taking ownership, so the journal must outlive its use here;
// null returns to the program's journal.
void TFormJournal::SetJournal(IJournal* journal)
{
    journal_ = journal;
    model_->SetJournal(Journal());
    ShowEngineer();
}

// Hands the model the journal valid now. Needed after the program's journal was opened, closed or
// changed, because the model does not get it by way of Journal() itself.
void TFormJournal::Refresh()
{
    model_->SetJournal(Journal());
    ShowEngineer();
}

void TFormJournal::ShowEngineer()
{
    const IJournal* j = Journal();
    const QString name = KeptEngineer(j);
    LEngineer->setText(QStringLiteral("Инженер: ") + (name.isEmpty() ? QStringLiteral("не указан") : name));
    // Without a journal there is nowhere to store the name.
    BtEngineer->setEnabled(j != nullptr);
}

// Checks for a missing journal first, then for a failed read, so that neither is shown as zero
// records.
void TFormJournal::ShowCount()
{
    if (!Journal()) {
        LCount->setText(NoJournal);
        return;
    }
    if (!model_->Error().isEmpty()) {
        LCount->setText(NotRead);
        return;
    }
    // A good read ends the silence about the last error: if the same failure comes back later, it
    // is told again.
    toldNotRead_.clear();
    const int n = model_->rowCount();
    // The number is of the rows loaded so far. With 100 loaded and more to fetch the label reads
    // "Записей: 100 и далее".
    LCount->setText(QStringLiteral("Записей: %1%2").arg(n).arg(model_->canFetchMore(QModelIndex()) ? QStringLiteral(" и далее")
                                                                                                   : QString()));
}

void TFormJournal::TellNotRead(const QString& error)
{
    // the same failure again (the list reloaded after a record was added) is not told twice
    if (error == toldNotRead_)
        return;
    toldNotRead_ = error;
    dialogs_.ShowError(this, JournalNotReadText(error));
}

void TFormJournal::Tell(const QString& text, TMsgKind kind)
{
    dialogs_.MessageBox(this, mapToGlobal(QPoint(20, 20)), text, kind);
}

// An empty field is valid and leaves number unset, meaning no condition; false means the text was
// refused and the user told. With the limits 1 and 247, " 17 " gives 17, while "0", "248" and "1a"
// are refused. A number too long for qlonglong fails in toLongLong. refusal needs a %1 for the
// text typed.
bool TFormJournal::NumberOfEdit(const QLineEdit* edit, qlonglong low, qlonglong high, const QString& refusal,
                                std::optional<qlonglong>& number)
{
    number.reset();
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return true;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok, 10);
    if (!ok || n < low || n > high) {
        Tell(refusal.arg(text), TMsgKind::Warning);
        return false;
    }
    number = n;
    return true;
}

// Starts from an empty filter, so conditions of an earlier search do not linger. False means a
// field was refused; BtFindClick then leaves the list as it is.
bool TFormJournal::FilterOfControls(TJournalFilter& f)
{
    f = TJournalFilter();
    std::optional<qlonglong> serial, address;
    // The || stops at the first refused field, so the user gets one message at a time. The upper
    // limit for the serial number is the largest int32, which keeps the cast below from losing
    // digits.
    if (!NumberOfEdit(EditSerial, 0, 0x7FFFFFFF, QStringLiteral("Заводской номер - это число: \"%1\""), serial)
        || !NumberOfEdit(EditAddress, 1, 247, QStringLiteral("Адрес - это число от 1 до 247: \"%1\""), address))
        return false;
    if (serial)
        f.Serial = static_cast<std::int32_t>(*serial);
    if (address)
        f.Address = static_cast<int>(*address);
    const int action = CBoxAction->currentData().toInt();
    if (action >= 0)
        f.Action = static_cast<TJournalAction>(action);
    // The limits are the first moment of one day and the last of the other, so the same date in
    // both covers that whole day.
    if (ChBoxSince->isChecked())
        f.Since = EditSince->date().startOfDay();
    if (ChBoxUntil->isChecked())
        f.Until = EditUntil->date().endOfDay();
    return true;
}

// toldNotRead_ has to be emptied before SetFilter, since a failure of the new search is compared
// with it.
void TFormJournal::Apply(const TJournalFilter& filter)
{
    toldNotRead_.clear();  // asked for by the user: a failure is told again
    model_->SetFilter(filter);
    if (model_->rowCount() > 0)
        Table->scrollToTop();
}

void TFormJournal::BtFindClick()
{
    TJournalFilter f;
    if (FilterOfControls(f))
        Apply(f);
}

// Clears the other conditions first, so that an address or date left from an earlier search does
// not hide records of the detector. The number then goes through the same check as a typed one.
void TFormJournal::BtSelectedClick()
{
    const std::optional<std::int32_t> serial = SelectedSerial ? SelectedSerial() : std::nullopt;
    if (!serial) {
        Tell(QStringLiteral("В дереве не выбран прибор"));
        return;
    }
    ClearControls();
    EditSerial->setText(QString::number(*serial));
    BtFindClick();
}

void TFormJournal::BtAllClick()
{
    ClearControls();
    // Cleared controls and a default filter mean the same, so the fields need not be read back.
    Apply(TJournalFilter());
}

void TFormJournal::ClearControls()
{
    EditSerial->clear();
    EditAddress->clear();
    CBoxAction->setCurrentIndex(0);
    // The dates themselves are kept; without the tick they do not count.
    ChBoxSince->setChecked(false);
    ChBoxUntil->setChecked(false);
}

void TFormJournal::BtExportClick()
{
    TFileDialogSpec spec;
    spec.Title = QStringLiteral("Экспорт журнала");
    spec.Filter = QStringLiteral("csv|*.csv");
    spec.DefaultExt = QStringLiteral("csv");
    spec.FileName = QStringLiteral("journal.csv");
    const QString path = dialogs_.SaveFileName(this, spec);
    if (path.isEmpty())
        return;
    // Read after the path is known, so a cancelled dialog costs no reading, and before the file is
    // written, so a failed read does not touch an existing file.
    const TJournalFound all = model_->AllRecords();
    if (!all.Ok()) {
        dialogs_.ShowError(this, JournalNotReadText(all.Error));
        return;
    }
    // The function passed along supplies the tag for a serial number, which is asked of the model.
    const TFileResult r = SaveExchangeLogFile(path, JournalFileLines(all.Records, [this](std::int32_t serial) { return model_->TagOf(serial); }));
    if (!r.Ok)
        dialogs_.ShowError(this, r.Error);
}

void TFormJournal::BtEngineerClick()
{
    IJournal* j = Journal();
    if (!j)
        return;
    AskEngineerName(dialogs_, this, *j);
    // Reads the name back from the journal whatever the answer was, so the label shows what is
    // stored and not what was typed.
    ShowEngineer();
}

void TFormJournal::BtCertificateClick()
{
    const QModelIndexList rows = Table->selectionModel()->selectedRows();
    // The table allows a single selected row, so the first is the one. Just the record's serial
    // number is passed on: the certificate is for the detector, not for this one record.
    const TJournalRecord* r = rows.isEmpty() ? nullptr : model_->Record(rows.first().row());
    if (!r) {
        Tell(QStringLiteral("Выберите запись прибора"));
        return;
    }
    if (CertificateOf)
        CertificateOf(r->Serial);
}

}  // namespace sdv
