#pragma once
// The measures of the main window's design and the makers of the controls its panels
// place: each control at its design position in a section, with its object name, and
// widened or moved where its text needs more room in the window's font than the
// design gave it.

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace sdv {

class TFloatSpinEdit;
class TToolSection;

namespace layout {

// The window's parts, in pixels of the design.
constexpr int StatusBarHeight = 19;
constexpr int BtPanelHeight = 41;
constexpr int FindPanelWidth = 217;
constexpr int DevPanelWidth = 504;
// A list, an edit or a spin edit of the panels.
constexpr int EditHeight = 21;
// The least room between a label and the control it names.
constexpr int LabelGap = 3;

// A label at (x, y). A label that names the control standing at nextX ends at least
// LabelGap pixels before it: a text wider than the design's moves to the left, and
// where that would reach the control on its left (ending at prevEnd) it goes onto
// two lines between the two.
QLabel* MakeLabel(TToolSection* s, const char* name, const QString& text, int x, int y, int nextX = -1,
                  int prevEnd = -1);
// A label for a unit text that the decoding fills in later: it keeps room for the
// longest unit text.
QLabel* MakeUnitLabel(TToolSection* s, const char* name, int x, int y, int room);
// A read-only edit that shows a measured value, disabled until a read fills it.
QLineEdit* MakeShowEdit(TToolSection* s, const char* name, int x, int y);
TFloatSpinEdit* MakeSpin(TToolSection* s, const char* name, int x, int y, double increment, double min, double max);
// A fixed list at (x, y), wider than designed where one of its items, or of the
// texts it will hold later (sizing), needs it.
QComboBox* MakeList(TToolSection* s, const char* name, int x, int y, int width, const QStringList& items,
                    const QStringList& sizing = {});
QCheckBox* MakeCheck(TToolSection* s, const char* name, const QString& text, int x, int y, bool textLeft,
                     int width = -1, int nextX = -1);
QRadioButton* MakeRadio(TToolSection* s, const char* name, const QString& text, int x, int y);
// A flat button with its text only ("Записать").
QToolButton* MakeSpeedButton(TToolSection* s, const char* name, const QString& text, int x, int y);

}  // namespace layout
}  // namespace sdv
