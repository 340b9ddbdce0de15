#pragma once
// TQtDialogs: the program's dialogs seam on Qt: message boxes at a position, the
// standard error display, file dialogs and the port settings dialog.

#include "app/Dialogs.h"

#include <QString>
#include <QStringList>

namespace sdv {

class TQtDialogs final : public IDialogs {
public:
    TMsgResult MessageBox(QWidget* parent, const QPoint& pos, const QString& text,
                          TMsgKind kind = TMsgKind::Information, TMsgButtons buttons = TMsgButtons::Ok) override;
    void ShowError(QWidget* parent, const QString& text) override;
    QString SaveFileName(QWidget* parent, const TFileDialogSpec& spec) override;
    QString OpenFileName(QWidget* parent, const TFileDialogSpec& spec) override;
    bool PortSettings(QWidget* parent, const QString& portName, TLineSettings& settings) override;
    bool ConfirmSettings(QWidget* parent, const TSettingsQuestion& question, bool& withLine) override;
    bool ChooseDetectors(QWidget* parent, const QString& title, const QStringList& names,
                         std::vector<int>& chosen) override;
    bool AskText(QWidget* parent, const QString& title, const QString& label, QString& text) override;
};

// "Text (*.txt)|*.TXT|Any file|*.*" -> Qt's name filters ("Text (*.TXT *.txt)",
// "Any file (*.*)"): patterns separated by ';' become a list, an upper- or
// lower-case pattern is offered in both cases.
QStringList QtNameFilters(const QString& filter);

// A message text as shown: "\r\n" and "\r" are line breaks.
QString MessageText(const QString& text);

}  // namespace sdv
