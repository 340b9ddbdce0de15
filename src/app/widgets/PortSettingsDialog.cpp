/*
 * Builds a modal form for a port's line settings and turns the controls back into a settings
 * value. Each combo box entry carries its numeric code as item data, so the texts can change
 * without touching the result; the typed baud rate is the exception and is read from the text. A
 * check of that rate controls the confirming button and is repeated when the dialog is accepted.
 * The settings passed in are kept as the starting point of the result.
 */
#include "app/widgets/PortSettingsDialog.h"

#include "link/PortText.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sdv {

// The list is built on the first call and lives as long as the program, so the reference may be
// kept.
const QList<std::uint32_t>& TPortSettingsDialog::StandardBaudRates()
{
    static const QList<std::uint32_t> rates{1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400};
    return rates;
}

// The position in the list is the parity code stored with the entry, so the order must match the
// values of TParity.
const QStringList& TPortSettingsDialog::ParityTexts()
{
    // the first three as the device panel's parity list names them
    static const QStringList texts{QStringLiteral("Нет"), QStringLiteral("Нечет"), QStringLiteral("Чет"),
                                   QStringLiteral("Маркер"), QStringLiteral("Пробел")};
    return texts;
}

TPortSettingsDialog::TPortSettingsDialog(const QString& portName, const TLineSettings& settings, QWidget* parent)
    : QDialog(parent), initial_(settings)
{
    setObjectName(QStringLiteral("PortSettingsDialog"));
    setWindowTitle(portName.isEmpty() ? QStringLiteral("Настройки порта")
                                      : QStringLiteral("Настройки порта %1").arg(portName));

    CBoxBaud = new QComboBox(this);
    CBoxBaud->setObjectName(QStringLiteral("CBoxBaud"));
    CBoxBaud->setEditable(true);
    CBoxBaud->setInsertPolicy(QComboBox::NoInsert);
    // The validator still lets unfinished text such as an empty field through, so BaudValid()
    // tests the same range again; keep both upper bounds equal.
    CBoxBaud->setValidator(new QIntValidator(1, 4000000, CBoxBaud));
    for (std::uint32_t rate : StandardBaudRates())
        CBoxBaud->addItem(QString::number(rate), rate);
    int i = CBoxBaud->findData(settings.BaudRate);
    // A rate outside the list is added at the end, whatever its size: 250000 becomes entry 10
    // after the ten standard ones and is selected, so opening and confirming the dialog does not
    // change it.
    if (i < 0) {
        CBoxBaud->addItem(QString::number(settings.BaudRate), settings.BaudRate);
        i = CBoxBaud->count() - 1;
    }
    CBoxBaud->setCurrentIndex(i);

    CBoxDataBits = new QComboBox(this);
    CBoxDataBits->setObjectName(QStringLiteral("CBoxDataBits"));
    for (int bits = 5; bits <= 8; ++bits)
        CBoxDataBits->addItem(QString::number(bits), bits);
    const int shownBits = ShownByteSize(settings.ByteSize);
    i = CBoxDataBits->findData(shownBits);
    // Without this extra entry a size outside 5..8 would select index -1, and Settings() would
    // read the missing data as 0.
    if (i < 0) {
        CBoxDataBits->insertItem(0, QString::number(shownBits), shownBits);
        i = 0;
    }
    CBoxDataBits->setCurrentIndex(i);

    CBoxParity = new QComboBox(this);
    CBoxParity->setObjectName(QStringLiteral("CBoxParity"));
    for (int code = 0; code < ParityTexts().size(); ++code)
        CBoxParity->addItem(ParityTexts().at(code), code);
    // The codes are stored as int, so the enum is cast both for the search here and on the way
    // back in Settings().
    CBoxParity->setCurrentIndex(CBoxParity->findData(static_cast<int>(settings.Parity)));

    CBoxStopBits = new QComboBox(this);
    CBoxStopBits->setObjectName(QStringLiteral("CBoxStopBits"));
    for (TStopBits s : {TStopBits::sbOne, TStopBits::sbOneAndHalf, TStopBits::sbTwo})
        CBoxStopBits->addItem(StopBitsFigure(s), static_cast<int>(s));
    CBoxStopBits->setCurrentIndex(CBoxStopBits->findData(static_cast<int>(settings.StopBits)));

    // The words of the device panel's line settings; the buttons those of the
    // program's other dialog.
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Скорость:"), CBoxBaud);
    form->addRow(QStringLiteral("Биты данных:"), CBoxDataBits);
    form->addRow(QStringLiteral("Четность:"), CBoxParity);
    form->addRow(QStringLiteral("Стоп-бит:"), CBoxStopBits);

    auto* buttons = new QDialogButtonBox(this);
    BtOk = buttons->addButton(QStringLiteral("Задать"), QDialogButtonBox::AcceptRole);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setDefault(true);
    BtCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (BaudValid())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only now because UpdateOk() uses BtOk, which did not exist while the combo box was
    // being filled and set.
    connect(CBoxBaud, &QComboBox::editTextChanged, this, [this] { UpdateOk(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setSizeGripEnabled(false);
}

TPortSettingsDialog::~TPortSettingsDialog() = default;

// Accepts whole numbers from 1 to 4000000: "9600" passes, while "", "0" and "5000000" do not.
bool TPortSettingsDialog::BaudValid() const
{
    bool ok = false;
    const uint rate = CBoxBaud->currentText().trimmed().toUInt(&ok);
    return ok && rate > 0 && rate <= 4000000;
}

void TPortSettingsDialog::UpdateOk() { BtOk->setEnabled(BaudValid()); }

// Reads the controls whether the dialog was accepted or cancelled, so the caller must look at the
// dialog's result first. A rate that is not valid leaves the initial one in place.
TLineSettings TPortSettingsDialog::Settings() const
{
    TLineSettings s = initial_;
    if (BaudValid())
        s.BaudRate = CBoxBaud->currentText().trimmed().toUInt();
    s.ByteSize = static_cast<std::uint8_t>(CBoxDataBits->currentData().toInt());
    s.Parity = static_cast<TParity>(CBoxParity->currentData().toInt());
    s.StopBits = static_cast<TStopBits>(CBoxStopBits->currentData().toInt());
    return s;
}

}  // namespace sdv
