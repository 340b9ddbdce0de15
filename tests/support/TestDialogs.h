#pragma once
// Dialogs seam for the tests: records every message, error and dialog shown, and
// answers from a script (by default OK / Yes, cancelled file dialogs, cancelled
// port settings).

#include "app/Dialogs.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace sdv::test {

struct ShownMessage {
    QString Text;
    QPoint Pos;
    TMsgKind Kind;
    TMsgButtons Buttons;
};

class TestDialogs final : public IDialogs {
public:
    TMsgResult MessageBox(QWidget* parent, const QPoint& pos, const QString& text, TMsgKind kind,
                          TMsgButtons buttons) override;
    void ShowError(QWidget* parent, const QString& text) override;
    QString SaveFileName(QWidget* parent, const TFileDialogSpec& spec) override;
    QString OpenFileName(QWidget* parent, const TFileDialogSpec& spec) override;
    bool PortSettings(QWidget* parent, const QString& portName, TLineSettings& settings) override;
    bool ConfirmSettings(QWidget* parent, const TSettingsQuestion& question, bool& withLine) override;
    bool ChooseDetectors(QWidget* parent, const QString& title, const QStringList& names,
                         std::vector<int>& chosen) override;
    bool AskText(QWidget* parent, const QString& title, const QString& label, QString& text) override;

    // Texts of the message boxes shown, in order.
    QStringList Texts() const;
    QString LastText() const { return messages.empty() ? QString() : messages.back().Text; }
    void Clear()
    {
        messages.clear();
        errors.clear();
        saveSpecs.clear();
        openSpecs.clear();
        settingsQuestions.clear();
    }

    std::vector<ShownMessage> messages;
    QStringList errors;
    std::vector<TFileDialogSpec> saveSpecs, openSpecs;

    // Answers to questions, taken in order; when empty, the first button (OK / Yes).
    std::deque<TMsgResult> answers;
    // Runs inside a message box before it returns (a modal box lets events run).
    std::function<void(const ShownMessage&)> onMessage;
    // File names to return, taken in order; when empty, cancelled.
    std::deque<QString> saveNames, openNames;
    // Port settings dialog: when set, applied and confirmed; otherwise cancelled.
    std::function<bool(TLineSettings&)> portSettings;
    // Differences of settings asked: recorded; answered with settingsAnswer (true by
    // default), the check box of the line set to settingsWithLine.
    std::vector<TSettingsQuestion> settingsQuestions;
    bool settingsAnswer = true;
    bool settingsWithLine = false;
    // Detectors to choose from (recorded); chosen by chooseNames (names ticked), the
    // choice confirmed when any is ticked.
    QStringList detectorsOffered;
    QStringList chooseNames;
    // Texts asked for (their labels, recorded); answered from textAnswers in order,
    // cancelled when it is empty.
    QStringList textsAsked;
    std::deque<QString> textAnswers;
};

}  // namespace sdv::test
