/*
 * Polls for the active modal widget from a timer that fires inside that widget's own event loop,
 * runs the test's function on the first one of the wanted type and closes it if it is still
 * visible. Poll chooses between waiting, driving and giving up. Driving ends the polling, while
 * giving up keeps it running to close whatever shows later. Failures met on the way are recorded
 * through GoogleTest.
 */
#include "support/ModalDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace sdv::test {
namespace {

QString Describe(const QWidget* widget)
{
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("nothing");
}

// Hands on the failures the driven function recorded (its own were caught so that
// the driver knows whether an assertion ended it) to whoever listens above.
void Report(const ::testing::TestPartResult& r)
{
    switch (r.type()) {
    case ::testing::TestPartResult::kFatalFailure:
        // The macro expands to a return statement, which the lambda keeps to itself.
        [&] { GTEST_FAIL_AT(r.file_name(), r.line_number()) << r.message(); }();
        break;
    case ::testing::TestPartResult::kNonFatalFailure:
        ADD_FAILURE_AT(r.file_name(), r.line_number()) << r.message();
        break;
    case ::testing::TestPartResult::kSkip:
        [&] { GTEST_SKIP() << r.message(); }();
        break;
    case ::testing::TestPartResult::kSuccess:
        break;
    }
}

}  // namespace

ModalDriver::ModalDriver(const QMetaObject& type, std::function<void(QWidget*)> drive, Closing closing, int limitMs,
                         std::source_location where)
    : type_(type), drive_(std::move(drive)), closing_(closing), limitMs_(limitMs), where_(where)
{
    since_.start();
    timer_.setInterval(10);
    // The lambda holds this, so the driver must stay where it was built. DriveModal can still
    // return one, because a returned temporary is constructed directly in the caller's variable.
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    timer_.start();
}

ModalDriver::~ModalDriver()
{
    timer_.stop();
    // After giving up the failure is already recorded, so it is not reported a second time.
    if (!driven_ && !gaveUp_)
        ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line()))
            << "no modal " << type_.className() << " showed while the driver waited for one";
}

void ModalDriver::Close(QWidget* widget)
{
    if (auto* box = qobject_cast<QMessageBox*>(widget)) {
        QAbstractButton* button = box->escapeButton();
        if (!button && !box->buttons().isEmpty())
            button = box->buttons().first();
        if (button) {
            button->click();
            return;
        }
    }
    if (auto* dialog = qobject_cast<QDialog*>(widget))
        dialog->reject();
    else
        widget->close();
}

void ModalDriver::Poll()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (gaveUp_) {
        // Whatever shows now would hold the call under test in its loop.
        if (modal)
            Close(modal);
        return;
    }
    // inherits also accepts subclasses of the type. A modal widget of another type is left alone
    // until the limit passes, as the wanted one may still follow it.
    if (modal && modal->metaObject()->inherits(&type_)) {
        // Stopped before driving: the function may run an event loop of its own, and a tick in
        // there would start Drive again on the same widget.
        timer_.stop();
        Drive(modal);
        return;
    }
    if (since_.elapsed() < limitMs_)
        return;
    gaveUp_ = true;
    ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line()))
        << "no modal " << type_.className() << " showed within " << limitMs_ << " ms (the modal widget then: "
        << Describe(modal).toStdString() << "); every modal widget is closed from now on";
    if (modal)
        Close(modal);
}

void ModalDriver::Drive(QWidget* widget)
{
    driven_ = true;
    // The function may close the widget and so have it deleted; the guard then turns null instead
    // of dangling.
    const QPointer<QWidget> guard(widget);
    ::testing::TestPartResultArray results;
    bool threw = false;
    {
        // The catcher lives in a block of its own so that it is gone before the results are handed
        // on. Were it still in place, each failure reported below would land in results again and
        // the loop over them would keep growing its own end.
        const ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        try {
            drive_(widget);
        } catch (...) {
            // Nothing may leave through the dialog's event loop.
            threw = true;
        }
    }
    bool assertionEnded = threw;
    for (int i = 0; i < results.size(); ++i) {
        Report(results.GetTestPartResult(i));
        // Only a fatal failure counts as having ended the function early. After a failed EXPECT
        // the function ran on, so leaving the widget open is still reported as well.
        assertionEnded = assertionEnded || results.GetTestPartResult(i).fatally_failed();
    }
    if (threw)
        ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line()))
            << "the function driving the modal " << type_.className() << " threw an exception";
    if (!guard || !guard->isVisible())
        return;
    if (closing_ == Closing::ByTheFunction && !assertionEnded)
        ADD_FAILURE_AT(where_.file_name(), static_cast<int>(where_.line()))
            << "the function returned leaving the modal " << Describe(guard).toStdString()
            << " open; the driver closed it";
    Close(guard);
}

}  // namespace sdv::test
