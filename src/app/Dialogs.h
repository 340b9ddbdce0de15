#pragma once
// The one seam for message boxes and dialogs. The program shows real Qt dialogs;
// the tests read the texts shown and answer the questions.

#include "link/ByteChannel.h"

#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace sdv {

enum class TMsgKind { Information, Warning, Error, Confirmation };
// YesNoDefaultNo: "Да" and "Нет", "Нет" the default (a question whose safe answer is no).
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoDefaultNo };
enum class TMsgResult { Ok, Cancel, Yes, No };

struct TFileDialogSpec {
    QString Title;
    QString Filter;            // "Text (*.txt)|*.TXT|Any file (*.*)|*.*" as pairs name|pattern
    QString DefaultExt;        // appended to a name typed without an extension ("log")
    QString FileName;          // proposed name
};

// The differences of a write of settings, one row a setting that changes, for one
// confirmation: the detector, the setting in the panel's words, its value now and
// the value to be written.
struct TSettingsRow {
    QString Detector;
    QString Label;
    QString Old;
    QString New;
    bool Line = false;  // an address or line setting: written only when the check box is ticked
};
struct TSettingsQuestion {
    QString Title;
    QString Text;                   // above the table
    std::vector<TSettingsRow> Rows;
    bool OfferLine = false;         // the check box of the address and line settings
};

class IDialogs {
public:
    virtual ~IDialogs() = default;

    // A modal message box with its top-left corner at pos (screen coordinates).
    // The default button is the first one (OK or Yes), but for YesNoDefaultNo.
    virtual TMsgResult MessageBox(QWidget* parent, const QPoint& pos, const QString& text,
                                  TMsgKind kind = TMsgKind::Information,
                                  TMsgButtons buttons = TMsgButtons::Ok) = 0;

    // The standard error display for errors of the platform (a port that cannot be
    // opened, a file that cannot be written).
    virtual void ShowError(QWidget* parent, const QString& text) = 0;

    // File dialogs; an empty result means the user cancelled. The returned name
    // already carries the default extension when the user typed none.
    virtual QString SaveFileName(QWidget* parent, const TFileDialogSpec& spec) = 0;
    virtual QString OpenFileName(QWidget* parent, const TFileDialogSpec& spec) = 0;

    // The port settings dialog: edits baud rate, data bits, parity and stop bits.
    // True when the user confirmed (settings then holds the choice).
    virtual bool PortSettings(QWidget* parent, const QString& portName, TLineSettings& settings) = 0;

    // The differences of a write of settings, asked once: true when the user confirmed.
    // withLine: in, the check box's start; out, the user's choice.
    virtual bool ConfirmSettings(QWidget* parent, const TSettingsQuestion& question, bool& withLine) = 0;
    // Detectors chosen from a list (none ticked at first): true when the user confirmed
    // (chosen then holds the indexes of the names ticked, in list order).
    virtual bool ChooseDetectors(QWidget* parent, const QString& title, const QStringList& names,
                                 std::vector<int>& chosen) = 0;
    // A line of text asked for (text: in, the proposal; out, what was typed): true when
    // the user confirmed.
    virtual bool AskText(QWidget* parent, const QString& title, const QString& label, QString& text) = 0;
};

// Completes a file name typed without an extension with ext (no dot in ext).
QString WithDefaultExtension(const QString& fileName, const QString& ext);

}  // namespace sdv
