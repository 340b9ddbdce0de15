/*
 * Shows the program's questions and messages in modal Qt dialogs and hands the answers back as
 * plain values. Message boxes go through KindTitle, KindIcon and MessageText before they are
 * shown, and the clicked button is turned into a TMsgResult. Saving and opening share
 * RunFileDialog, which differs by a flag and returns an empty string on cancel. The remaining
 * methods run a dialog and write their in/out argument after it was accepted, so a caller must
 * look at the returned bool first.
 */
#include "app/QtDialogs.h"

#include "app/widgets/PortSettingsDialog.h"
#include "app/widgets/SettingsDiffDialog.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTreeView>

#include <algorithm>

namespace sdv {

namespace {

// Information leaves the switch by break, so the last return serves it and also any value outside
// the enumeration.
QString KindTitle(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Warning:
        return QStringLiteral("Предупреждение");
    case TMsgKind::Error:
        return QStringLiteral("Ошибка");
    case TMsgKind::Confirmation:
        return QStringLiteral("Подтверждение");
    case TMsgKind::Information:
        break;
    }
    return QStringLiteral("Информация");
}

QMessageBox::Icon KindIcon(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Warning:
        return QMessageBox::Warning;
    case TMsgKind::Error:
        return QMessageBox::Critical;
    case TMsgKind::Confirmation:
        return QMessageBox::Question;
    case TMsgKind::Information:
        break;
    }
    return QMessageBox::Information;
}

// Qt falls back to the application name when no display name is set, so the fixed title is for the
// case where both are empty.
QString ApplicationTitle()
{
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? QStringLiteral("SDV Tool") : name;
}

// Lets the user pick a file; empty when cancelled.
// The kinds of the files in the file list: Qt's Russian translations miss them.
class TFileTypes final : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override
    {
        // A root is a directory too, so it has to be tested before isDir() or drives would be
        // called folders.
        if (info.isRoot())
            return QStringLiteral("Диск");
        // Directories are settled before the suffix is looked at: a folder named "v1.2" would
        // otherwise be listed as a file of kind "2".
        if (info.isDir())
            return QStringLiteral("Папка");
        // suffix() is what follows the last dot: "a.tar.gz" gives "gz".
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("Файл") : QStringLiteral("Файл %1").arg(suffix);
    }
};

// Runs the dialog for both directions; save selects the accept mode, the file mode and how the
// chosen name is completed. Returns "" on cancel or when nothing was selected.
QString RunFileDialog(QWidget* parent, const TFileDialogSpec& spec, bool save)
{
    // The dialog keeps a bare pointer to the icon provider and does not own it. Declared before
    // dlg, the provider is destroyed after it.
    TFileTypes types;
    QFileDialog dlg(parent, spec.Title);
    dlg.setIconProvider(&types);
    // room for the names of the places and the whole modification times
    dlg.resize(std::max(dlg.width(), 760), std::max(dlg.height(), 460));
    // The splitter and the tree are inner widgets of Qt's own file dialog, found by their object
    // names. If a lookup finds nothing, the step is skipped and the dialog works with its usual
    // layout. Column 0, the file name, keeps its resize mode.
    if (auto* places = dlg.findChild<QSplitter*>(QStringLiteral("splitter")))
        places->setSizes({150, 610});
    if (auto* files = dlg.findChild<QTreeView*>(QStringLiteral("treeView")))
        for (int column = 1; column < files->header()->count(); ++column)
            files->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the user type the name of a file that does not exist yet, which saving needs.
    dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = QtNameFilters(spec.Filter);
    if (!filters.isEmpty())
        dlg.setNameFilters(filters);
    if (!spec.DefaultExt.isEmpty())
        dlg.setDefaultSuffix(spec.DefaultExt);
    if (!spec.FileName.isEmpty())
        dlg.selectFile(spec.FileName);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    // value(0) yields an empty string for an empty list, where at(0) would be out of range.
    const QString chosen = dlg.selectedFiles().value(0);
    if (chosen.isEmpty())
        return {};
    if (save)
        return WithDefaultExtension(chosen, spec.DefaultExt);
    // Opening: a name typed without its extension means the file with it.
    if (!QFileInfo::exists(chosen)) {
        // The completed name is taken if such a file exists; otherwise the name goes back as
        // chosen, and the caller meets the failure when opening it.
        const QString completed = WithDefaultExtension(chosen, spec.DefaultExt);
        if (QFileInfo::exists(completed))
            return completed;
    }
    return chosen;
}

}  // namespace

// The pair "\r\n" must be replaced first. In the other order "a\r\nb" would become "a\n\nb", with
// an empty line between.
QString MessageText(const QString& text)
{
    QString s = text;
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return s;
}

// Takes the parts in pairs, name then patterns. "PDF (*.pdf)|*.pdf" gives the name "PDF (*.pdf)"
// and the pattern "*.pdf"; the pattern is joined by "*.PDF", the old parentheses are cut off the
// name, and the result is "PDF (*.pdf *.PDF)". An empty filter gives an empty list.
QStringList QtNameFilters(const QString& filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    for (int i = 0; i < parts.size(); i += 2) {
        QString name = parts.at(i).trimmed();
        // An odd number of parts leaves the last name without patterns; it then gets "*" below.
        const QString patternText = i + 1 < parts.size() ? parts.at(i + 1) : QString();
        if (name.isEmpty() && patternText.trimmed().isEmpty())
            continue;
        QStringList patterns;
        for (const QString& p : patternText.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString t = p.trimmed();
            if (t.isEmpty())
                continue;
            // The spelling given comes first, and duplicates are dropped, so "*.*" stays a single
            // pattern.
            for (const QString& v : {t, t.toLower(), t.toUpper()})
                if (!patterns.contains(v))
                    patterns << v;
        }
        if (patterns.isEmpty())
            patterns << QStringLiteral("*");
        // Without this the patterns would appear twice, since a fresh list is appended below. A
        // name made up of parentheses alone becomes empty and is replaced by the patterns.
        name.remove(trailingPatterns);
        if (name.isEmpty())
            name = patterns.join(QLatin1Char(' '));
        out << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

// Adds its own buttons for their Russian captions, so the answer is read from clickedButton() and
// not from exec(). second stays null for the single-button box, and the lines after the switch
// rely on that.
TMsgResult TQtDialogs::MessageBox(QWidget* parent, const QPoint& pos, const QString& text, TMsgKind kind,
                                  TMsgButtons buttons)
{
    QMessageBox box(KindIcon(kind), KindTitle(kind), MessageText(text), QMessageBox::NoButton, parent);
    QPushButton* first = nullptr;
    QPushButton* second = nullptr;
    switch (buttons) {
    case TMsgButtons::Ok:
        first = box.addButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
        break;
    case TMsgButtons::OkCancel:
        first = box.addButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
        second = box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
        break;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoDefaultNo:
        first = box.addButton(QStringLiteral("Да"), QMessageBox::YesRole);
        second = box.addButton(QStringLiteral("Нет"), QMessageBox::NoRole);
        break;
    }
    box.setDefaultButton(buttons == TMsgButtons::YesNoDefaultNo ? second : first);
    // Esc or closing the window counts as the second button, that is Cancel or No; with one button
    // it counts as OK.
    box.setEscapeButton(second ? second : first);
    // A dialog moved before it is shown keeps that position; otherwise Qt would place it itself.
    box.move(pos);
    box.exec();
    // No clicked button counts as the first one just for the single-button box; with two buttons
    // it must not pass for a consent.
    const bool firstChosen = box.clickedButton() == first || (box.clickedButton() == nullptr && !second);
    switch (buttons) {
    case TMsgButtons::Ok:
        return TMsgResult::Ok;
    case TMsgButtons::OkCancel:
        return firstChosen ? TMsgResult::Ok : TMsgResult::Cancel;
    case TMsgButtons::YesNo:
    case TMsgButtons::YesNoDefaultNo:
        return firstChosen ? TMsgResult::Yes : TMsgResult::No;
    }
    return TMsgResult::Cancel;
}

void TQtDialogs::ShowError(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), MessageText(text), QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("ОК"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

QString TQtDialogs::SaveFileName(QWidget* parent, const TFileDialogSpec& spec)
{
    return RunFileDialog(parent, spec, true);
}

QString TQtDialogs::OpenFileName(QWidget* parent, const TFileDialogSpec& spec)
{
    return RunFileDialog(parent, spec, false);
}

bool TQtDialogs::ConfirmSettings(QWidget* parent, const TSettingsQuestion& question, bool& withLine)
{
    TSettingsDiffDialog dlg(question, withLine, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    // Written after acceptance, so a cancelled question leaves the caller's choice as it was
    // passed in.
    withLine = dlg.WithLine();
    return true;
}

bool TQtDialogs::ChooseDetectors(QWidget* parent, const QString& title, const QStringList& names,
                                 std::vector<int>& chosen)
{
    TChooseDetectorsDialog dlg(title, names, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    chosen = dlg.Chosen();
    return true;
}

bool TQtDialogs::PortSettings(QWidget* parent, const QString& portName, TLineSettings& settings)
{
    TPortSettingsDialog dlg(portName, settings, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    settings = dlg.Settings();
    return true;
}

bool TQtDialogs::AskText(QWidget* parent, const QString& title, const QString& label, QString& text)
{
    // The flag is needed because an empty text is a valid answer with OK: the method then returns
    // true and text is empty. Callers that need a non-empty text check it themselves.
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (ok)
        text = typed;
    return ok;
}

}  // namespace sdv
