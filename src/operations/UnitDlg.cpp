#include "operations/UnitDlg.h"

#include "app/Images.h"
#include "app/UnitMain.h"
#include "app/widgets/FloatSpinEdit.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace sdv {

TFormDlg* FormDlg = nullptr;

TFormDlg::TFormDlg(QWidget* mainWindow) : QDialog(mainWindow), mainWindow_(mainWindow)
{
    FormDlg = this;
    setObjectName(QStringLiteral("FormDlg"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setModal(false);
    setFont(WindowFont());

    const int b = BorderWidth;
    EditConc = new TLabelSpinEdit(this);
    EditConc->setObjectName(QStringLiteral("EditConc"));
    EditConc->setAlignment(Qt::AlignCenter);
    EditConc->SetIncrement(0.1);
    EditConc->SetPageIncrement(1);
    EditConc->SetLabelCaption(QStringLiteral("НКПР"));
    const int labelHeight = EditConc->EditLabel()->sizeHint().height();
    EditConc->setGeometry(b, b + labelHeight + TLabelSpinEdit::LabelSpacing, ContentWidth, 22);

    BtOk = new QPushButton(QStringLiteral("Задать"), this);
    BtOk->setObjectName(QStringLiteral("BtOk"));
    BtOk->setGeometry(b, b + ContentHeight - 25, 49, 25);
    BtCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtCancel->setObjectName(QStringLiteral("BtCancel"));
    BtCancel->setGeometry(b + ContentWidth - 49, b + ContentHeight - 25, 49, 25);
    BtOk->setAutoDefault(false);
    BtCancel->setAutoDefault(false);

    // the window is as large as its contents and its border
    setFixedSize(ContentWidth + 2 * b, ContentHeight + 2 * b);

    connect(BtOk, &QPushButton::clicked, this, [this] { BtOkClick(); });
    connect(BtCancel, &QPushButton::clicked, this, [this] { BtCancelClick(); });
}

TFormDlg::~TFormDlg()
{
    if (FormDlg == this)
        FormDlg = nullptr;
}

QWidget* TFormDlg::MainWindow() const
{
    if (mainWindow_)
        return mainWindow_;
    return FormMain;
}

void TFormDlg::showEvent(QShowEvent* e)
{
    if (!e->spontaneous())
        FormShow();
    QDialog::showEvent(e);
}

}  // namespace sdv
