/*
 * Places a secondary window next to the main one the first time it is shown. OpenBeside installs
 * an event filter on the window; at the first Show with the main window visible, the filter
 * removes itself, measures both windows and applies the positions that PlaceBeside computes.
 * PlaceBeside works on frame rectangles alone and touches no window.
 */
#include "app/WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace sdv {

TBesidePlace PlaceBeside(const QRect& screen, const QRect& mainFrame, const QSize& frame, int minWidth)
{
    TBesidePlace place{QRect(QPoint(), frame), mainFrame.topLeft()};
    // bottom() is the last row inside the QRect, hence the + 1. The inner max keeps the bounds in
    // the order std::clamp requires when the window is taller than the screen.
    const int top = std::clamp(mainFrame.top(), screen.top(), std::max(screen.top(), screen.bottom() + 1 - frame.height()));
    const int rightRoom = screen.right() - mainFrame.right();
    const int leftRoom = mainFrame.left() - screen.left();
    if (rightRoom >= frame.width()) {
        place.Window.moveTopLeft({mainFrame.right() + 1, top});
    } else if (leftRoom >= frame.width()) {
        place.Window.moveTopLeft({mainFrame.left() - frame.width(), top});
    } else {
        // both side by side from the left edge of the screen, the window as wide as the rest allows
        place.Main.setX(screen.left());
        const int room = screen.width() - mainFrame.width();
        // On a screen 1366 wide with a main window of 1000, a frame of 780 is cut to 366; with
        // minWidth 400 it gets 400 and starts at 966, overlapping the main window.
        place.Window.setWidth(std::max(std::min(frame.width(), room), minWidth));
        place.Window.moveTopLeft({std::min(screen.left() + mainFrame.width(), screen.right() + 1 - place.Window.width()), top});
    }
    return place;
}

namespace {

// Places its window once, at its first show.
class TOpenBeside final : public QObject {
public:
    TOpenBeside(QWidget* window, QWidget* main) : QObject(window), main_(main) {}

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        if (e->type() == QEvent::Show && window && main_ && main_->isVisible()) {
            window->removeEventFilter(this);
            Place(window);
            // Deferred, because the filter is still inside its own eventFilter.
            deleteLater();
        }
        return false;
    }

private:
    void Place(QWidget* window)
    {
        QScreen* screen = main_->screen() ? main_->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        // the frame's parts around the client area, as the main window has them
        const QRect mainFrame = main_->frameGeometry();
        const QSize border = mainFrame.size() - main_->size();
        const QSize frame = window->size() + border;
        const TBesidePlace p =
            PlaceBeside(screen->availableGeometry(), mainFrame, frame, window->minimumSizeHint().width() + border.width());
        if (p.Main != mainFrame.topLeft())
            main_->move(p.Main);
        // resize() takes the client size, so the border comes off again; move() takes the frame's
        // corner.
        if (p.Window.size() != frame)
            window->resize(p.Window.size() - border);
        window->move(p.Window.topLeft());
    }

    QPointer<QWidget> main_;
};

}  // namespace

void OpenBeside(QWidget* window, QWidget* main)
{
    if (!window || !main)
        return;
    // The window is the filter's parent and deletes it if it is never shown.
    window->installEventFilter(new TOpenBeside(window, main));
}

}  // namespace sdv
