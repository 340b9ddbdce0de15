/*
 * Blocks in Qt event processing until something arrives, a one-shot timer bounding the wait.
 */
#include "link/EventWait.h"

#include <QCoreApplication>
#include <QTimer>

namespace sdv {

TEventWait::TEventWait() : wake_(std::make_unique<QTimer>())
{
    wake_->setSingleShot(true);
    wake_->setTimerType(Qt::PreciseTimer);
}

TEventWait::~TEventWait() = default;

void TEventWait::WaitUpTo(int ms)
{
    // A timer still running from an earlier call keeps its deadline, and ms is ignored.
    if (!wake_->isActive())
        wake_->start(ms);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace sdv
