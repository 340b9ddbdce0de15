#pragma once
// Drives the modal dialog or message box that a call under test runs, without ever
// leaving the call stuck in the dialog's loop. The driver looks for the modal widget
// every 10 ms (real time: the dialog's own loop runs meanwhile), runs the test's
// function on it once, and closes it if it is still open afterwards, whether the
// function passed, failed an assertion or returned early.
//
//   const auto driver = DriveModal<TPortSettingsDialog>([](TPortSettingsDialog* dlg) {
//       ASSERT_TRUE(dlg->BtOk->isEnabled());   // on failure the dialog is closed all the same
//       dlg->BtOk->click();
//   });
//   EXPECT_TRUE(dialogs.PortSettings(nullptr, "ttyUSB0", settings));
//
// Failures, recorded where the driver was made:
// - the function returned leaving the widget open (unless the test asked the driver
//   to close it; a function that failed an assertion has that failure alone);
// - no modal widget of the type showed within the limit: the driver then closes
//   every modal widget that shows while it lives, so the call returns;
// - the driver went out of scope without having seen its widget.
// One driver drives one call: make it in a scope of its own per dialog.

#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>

#include <functional>
#include <source_location>
#include <utility>

class QWidget;

namespace sdv::test {

class ModalDriver {
public:
    // Who closes the widget: the test's function (by a button, the usual case; the
    // driver closing it is a failure) or the driver (the function only looks).
    enum class Closing { ByTheFunction, ByTheDriver };
    static constexpr int DefaultLimitMs = 5000;

    // Drives the first modal widget that is a `type` (QWidget::staticMetaObject: any).
    ModalDriver(const QMetaObject& type, std::function<void(QWidget*)> drive, Closing closing = Closing::ByTheFunction,
                int limitMs = DefaultLimitMs, std::source_location where = std::source_location::current());
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    // The function ran on the widget.
    bool Driven() const { return driven_; }
    // No widget of the type showed within the limit (recorded as a failure).
    bool GaveUp() const { return gaveUp_; }

    // Closes a modal widget as its user would cancel it: a message box by its escape
    // button (or its first one), a dialog by reject(), anything else by close().
    static void Close(QWidget* widget);

private:
    void Poll();
    void Drive(QWidget* widget);

    const QMetaObject& type_;
    std::function<void(QWidget*)> drive_;
    const Closing closing_;
    const int limitMs_;
    const std::source_location where_;
    QElapsedTimer since_;
    bool driven_ = false;
    bool gaveUp_ = false;
    QTimer timer_;
};

// The driver for a widget of type Dialog: drive gets it as a Dialog*.
template <class Dialog, class Fn>
[[nodiscard]] ModalDriver DriveModal(Fn drive, ModalDriver::Closing closing = ModalDriver::Closing::ByTheFunction,
                                     int limitMs = ModalDriver::DefaultLimitMs,
                                     std::source_location where = std::source_location::current())
{
    return ModalDriver(
        Dialog::staticMetaObject,
        [drive = std::move(drive)](QWidget* widget) mutable { drive(static_cast<Dialog*>(widget)); }, closing,
        limitMs, where);
}

}  // namespace sdv::test
