/*
 * Answers the program's dialogs without opening a window. Message boxes, file names and text
 * prompts each draw on their own queue, one entry per call, so a test fills a queue in the order
 * those dialogs will come up. Requests are recorded before the answer is looked up, so a cancelled
 * one still shows in the records.
 */
#include "support/TestDialogs.h"

namespace sdv::test {

TMsgResult TestDialogs::MessageBox(QWidget*, const QPoint& pos, const QString& text, TMsgKind kind,
                                   TMsgButtons buttons)
{
    messages.push_back({text, pos, kind, buttons});
    if (onMessage)
        onMessage(messages.back());
    // Looked up after onMessage has run, so that hook can still queue the answer to this very box.
    if (!answers.empty()) {
        const TMsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
    // unanswered: the default button
    if (buttons == TMsgButtons::YesNoDefaultNo)
        return TMsgResult::No;
    return buttons == TMsgButtons::YesNo ? TMsgResult::Yes : TMsgResult::Ok;
}

void TestDialogs::ShowError(QWidget*, const QString& text) { errors << text; }

QString TestDialogs::SaveFileName(QWidget*, const TFileDialogSpec& spec)
{
    saveSpecs.push_back(spec);
    if (saveNames.empty())
        return {};
    const QString name = saveNames.front();
    saveNames.pop_front();
    // Only saving completes the name; OpenFileName returns the scripted one unchanged.
    return WithDefaultExtension(name, spec.DefaultExt);
}

QString TestDialogs::OpenFileName(QWidget*, const TFileDialogSpec& spec)
{
    openSpecs.push_back(spec);
    if (openNames.empty())
        return {};
    const QString name = openNames.front();
    openNames.pop_front();
    return name;
}

bool TestDialogs::PortSettings(QWidget*, const QString&, TLineSettings& settings)
{
    return portSettings ? portSettings(settings) : false;
}

bool TestDialogs::ConfirmSettings(QWidget*, const TSettingsQuestion& question, bool& withLine)
{
    settingsQuestions.push_back(question);
    // Set even when the answer is false.
    withLine = settingsWithLine;
    return settingsAnswer;
}

bool TestDialogs::ChooseDetectors(QWidget*, const QString&, const QStringList& names, std::vector<int>& chosen)
{
    detectorsOffered = names;
    chosen.clear();
    // Indices follow the order offered, not the order ticked: names A, B, C with C, A ticked give
    // 0, 2.
    for (int i = 0; i < names.size(); ++i)
        if (chooseNames.contains(names[i]))
            chosen.push_back(i);
    return !chosen.empty();
}

QStringList TestDialogs::Texts() const
{
    QStringList out;
    for (const auto& m : messages)
        out << m.Text;
    return out;
}

bool TestDialogs::AskText(QWidget*, const QString&, const QString& label, QString& text)
{
    textsAsked << label;
    // On cancel the caller's text stays as it was.
    if (textAnswers.empty())
        return false;
    text = textAnswers.front();
    textAnswers.pop_front();
    return true;
}

}  // namespace sdv::test
