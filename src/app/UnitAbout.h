#pragma once
// TAboutBox: the help box with the operating hints. Shown not modal from the
// main window's "Помощь" button; each time it becomes visible it centres itself
// on the main window; OK hides it.

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QFrame;
class QPlainTextEdit;
class QPushButton;

namespace sdv {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    // mainWindow: the window the box centres on (when null, the main window FormMain).
    explicit TAboutBox(QWidget* mainWindow = nullptr);
    ~TAboutBox() override;

    // The help text, line by line.
    static QStringList HelpLines();

    void FormShow();
    void OKButtonClick();

    QFrame* Panel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* OKButton = nullptr;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* MainWindow() const;

    QPointer<QWidget> mainWindow_;
};

extern TAboutBox* AboutBox;

}  // namespace sdv
