/*
 * Builds a fixed-size help box from widgets at pixel coordinates and centres it on the main window
 * when the program shows it. The showing starts in showEvent, which calls FormShow, which asks
 * MainWindow for the window to centre on. The global AboutBox is set by the constructor and
 * cleared by the destructor, so other code can tell whether a box exists.
 */
#include "app/UnitAbout.h"

#include "app/Images.h"
#include "app/UnitMain.h"

#include <QFrame>
#include <QTextDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

namespace sdv {

// Points to the box constructed last, or is null after that box is destroyed.
TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow)
{
    AboutBox = this;
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("Помощь"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setModal(false);
    setFont(WindowFont());
    // The child widgets are placed by coordinates without a layout, which works because the size
    // cannot change. A larger memo or button needs new numbers here too.
    setFixedSize(299, 263);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 281, 209);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);

    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // the panel's bevel is the memo's border; like the classic memo it has no scroll bars
    Memo1->setFrameStyle(QFrame::NoFrame);
    // One pixel is left free on each side for the panel's frame line, giving 279 by 207 inside 281
    // by 209.
    Memo1->setGeometry(1, 1, 281 - 2, 209 - 2);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(2);
    Memo1->setPlainText(HelpLines().join(QLatin1Char('\n')));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 230, 75, 25);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });

    // after the layout: the text is read only
    Memo1->setReadOnly(true);
}

TAboutBox::~TAboutBox()
{
    // If a second box was made meanwhile, the global belongs to it, and destroying the first must
    // not clear it.
    if (AboutBox == this)
        AboutBox = nullptr;
}

QStringList TAboutBox::HelpLines()
{
    return {
        QStringLiteral("1. Начать поиск приборов (\"Поиск\")."),
        QStringLiteral("2. После обнаружения необходимых приборов "),
        QStringLiteral("остановить поиск (\"Стоп\")."),
        QStringLiteral("3. Установить указатель на одном из приборов, "),
        QStringLiteral("нажать \"Читать\" для автоматического обновления "),
        QStringLiteral("данных."),
        QStringLiteral("4. Изменение настроек в приборе производится "),
        QStringLiteral("только при отключенном режиме чтения."),
        QStringLiteral("5. Градуировка может проводится при режиме "),
        QStringLiteral("чтения."),
        QStringLiteral("6. Дополнительное меню работы с логом событий "),
        QStringLiteral("прибора вызывается нажатием правой кнопки "),
        QStringLiteral("\"мышки\"."),
    };
}

// The guarded pointer turns null when its window is destroyed, and FormMain is used from then on.
// That may be null as well, so callers must check the result.
QWidget* TAboutBox::MainWindow() const
{
    if (mainWindow_)
        return mainWindow_;
    return FormMain;
}

// Halves are whole-number divisions: a main window at x 100 and 800 wide with a box 299 wide gives
// 100 + 400 - 149 = 351. Without a main window the box stays where it is.
void TAboutBox::FormShow()
{
    const QWidget* main = MainWindow();
    if (!main)
        return;
    const QRect m = main->frameGeometry();
    const QRect own = frameGeometry();
    const int top = m.y() + m.height() / 2 - own.height() / 2;
    const int left = m.x() + m.width() / 2 - own.width() / 2;
    move(left, top);
}

// Closing hides the box without deleting it, since deletion on close is not set here; it can be
// shown again.
void TAboutBox::OKButtonClick() { close(); }

void TAboutBox::showEvent(QShowEvent* e)
{
    // Spontaneous show events come from the window system, for example on restoring a minimised
    // window. Skipping them keeps the box where the user moved it.
    if (!e->spontaneous())
        FormShow();
    QDialog::showEvent(e);
}

}  // namespace sdv
