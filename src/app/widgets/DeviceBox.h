#pragma once
// TDeviceBox: the port list. Shows the serial ports present on the system (reloaded
// when an adapter is plugged in or out), keeps the entry of the current port
// selected, and on the user's choice switches the linked port component to it
// (an open port is reopened on the new one). A device path can also be typed.
//
// NOTE: interface fixed for the main window; the implementation is being written.

#include "link/Clock.h"
#include "link/Comm.h"

#include <QComboBox>
#include <QString>

#include <functional>
#include <memory>

namespace sdv {

class TDeviceBox : public QComboBox {
    Q_OBJECT
public:
    TDeviceBox(TComm& comm, IClock& clock, QWidget* parent = nullptr);
    ~TDeviceBox() override;

    // The text of the selected entry (what the port text shows).
    QString EntryText() const;
    // Reloads the list of ports now (also done periodically on the clock).
    void Reload();
    // Extra entries offered after the system's ports (for example a simulated line):
    // entry text -> port name handed to the port component.
    void SetExtraEntries(const QList<QPair<QString, QString>>& entries);

    // Called after the user chose an entry and the port component was switched
    // (the main window's ComBoxChange). reason is empty, or the error of reopening.
    std::function<void(const QString& error)> OnChange;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sdv
