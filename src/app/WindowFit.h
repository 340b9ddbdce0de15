#pragma once
// Where the windows of the program stand on the screen: the main window is made no
// taller than the screen's free area, and a secondary window (line monitor, event
// log) opens beside the main window instead of over it.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace sdv {

// Where a window goes beside the main window, in screen coordinates (frames included).
struct TBesidePlace {
    QRect Window;  // the secondary window's frame
    QPoint Main;   // the main window frame's top left (moved only when there was no room otherwise)
};

// The secondary window keeps its size where the screen has room for it on one side
// of the main window (the right side first); otherwise the main window moves toward
// the screen's left edge and the window takes the room right of it, narrowed to what
// is left but not below minWidth. Its top is the main window's top, kept on the screen.
TBesidePlace PlaceBeside(const QRect& screen, const QRect& mainFrame, const QSize& frame, int minWidth);

// Moves window beside main the first time it is shown (afterwards it stays where
// the user puts it).
void OpenBeside(QWidget* window, QWidget* main);

}  // namespace sdv
