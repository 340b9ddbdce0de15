#pragma once
// TDeviceBox: the port list. Shows the serial ports present on the system (reloaded
// when an adapter is plugged in or out), keeps the entry of the current port
// selected, and on the user's choice switches the linked port component to it
// (an open port is reopened on the new one). A device path can also be typed
// (a /dev/serial/by-id link, a pseudo-terminal): it is taken with Enter, when the
// box loses focus, and before a button of the window acts (TakeTypedBefore), so
// the port used is always the one the box shows. So can a line behind a serial
// device server (rfc2217://HOST:PORT, tcp://HOST:PORT), which is then kept among
// the entries for the rest of the run.

#include "link/Clock.h"
#include "link/Comm.h"
#include "link/PortList.h"

#include <QComboBox>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QFocusEvent;
class QKeyEvent;

namespace sdv {

class TDeviceBox : public QComboBox {
    Q_OBJECT
public:
    // Lists the ports present on the system, in the order shown.
    using PortLister = std::function<QList<TPortEntry>()>;

    // How often the list looks for plugged or unplugged adapters.
    static constexpr int PollIntervalMs = 1500;

    TDeviceBox(TComm& comm, IClock& clock, QWidget* parent = nullptr);
    ~TDeviceBox() override;

    // The text of the selected entry (what the port text shows).
    QString EntryText() const;
    // Reloads the list of ports now (also done periodically on the clock).
    void Reload();
    // Extra entries offered after the system's ports (for example a simulated line):
    // entry text -> port name handed to the port component.
    void SetExtraEntries(const QList<QPair<QString, QString>>& entries);
    // Replaces the source of the system's ports (the tests list made-up ports).
    void SetPortLister(PortLister lister);

    // Takes what the user typed and has not taken yet: an entry's text or port name
    // chooses that entry, anything else is a device path. True when the port changed.
    bool TakeTyped();
    // Typed text is taken as soon as the button is pressed, before it acts.
    void TakeTypedBefore(QAbstractButton* button);

    // The serial ports of the system as entries: USB adapters first, then the
    // others, each in the order of its number; the text is the device name with
    // the adapter's description ("ttyUSB0 (CP2102 USB to UART Bridge)").
    static QList<TPortEntry> SystemPorts();

    // True when the last choice was a network port typed for the first time.
    bool ChoseNewEntry() const;

    // Called after the user chose an entry and the port component was switched
    // (the main window's ComBoxChange). reason is empty, or the error of reopening.
    std::function<void(const QString& error)> OnChange;
    // The user chose another port: called before the port component switches to it,
    // while the old line is still open.
    std::function<void()> OnChanging;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void Choose(const QString& port);
    void TakeText(const QString& text);
    void ShowEntryText();

    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sdv
