#include "app/widgets/DeviceBox.h"

#include "link/NetChannel.h"
#include "link/SerialDevice.h"

#include <QAbstractButton>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace sdv {

struct TDeviceBox::Impl {
    Impl(TComm& c, IClock& clock) : comm(c), poll(clock, PollIntervalMs) {}

    TComm& comm;
    TTimer poll;
    PortLister lister;
    QList<TPortEntry> system;
    QList<TPortEntry> extras;
    QList<TPortEntry> shown;       // the entries in the list, in order
    QString shownPort;             // the port selected when the list was last filled
    QHash<QString, QString> known; // port name -> last entry text (for a port that vanished)
    QList<TPortEntry> remembered;  // network ports typed, in the order typed
    bool choseNew = false;
    QString autoPort;              // the port taken as the system's first, not chosen

};

QList<TPortEntry> TDeviceBox::SystemPorts() { return sdv::SystemPorts(); }

TDeviceBox::TDeviceBox(TComm& comm, IClock& clock, QWidget* parent)
    : QComboBox(parent), d(std::make_unique<Impl>(comm, clock))
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    setToolTip(QStringLiteral("Последовательный порт; можно ввести путь к устройству"));

    d->lister = [] {
        // The enumeration of the ports is slow; it is done again only when the
        // system's list of serial devices has changed (shared by every list of the program).
        static QStringList lastSignature;
        static QList<TPortEntry> lastPorts;
        static bool listed = false;
        QStringList signature = SerialDeviceSignature();
        if (!listed || signature != lastSignature) {
            lastSignature = std::move(signature);
            lastPorts = SystemPorts();
            listed = true;
        }
        return lastPorts;
    };

    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (index >= 0 && index < d->shown.size())
            Choose(d->shown.at(index).Port);
    });

    Reload();
    d->poll.OnTimer = [this] { Reload(); };
    d->poll.SetEnabled(true);
}

TDeviceBox::~TDeviceBox() = default;

QString TDeviceBox::EntryText() const
{
    const int i = currentIndex();
    return (i >= 0 && i < d->shown.size()) ? d->shown.at(i).Text : d->comm.Port();
}

void TDeviceBox::SetPortLister(PortLister lister)
{
    // A port the list took as the first of the earlier source, not the user's choice,
    // gives way to the first of the new one.
    d->lister = std::move(lister);
    if (!d->autoPort.isEmpty() && d->comm.Port() == d->autoPort)
        d->comm.SetPort(QString());
    Reload();
}

void TDeviceBox::SetExtraEntries(const QList<QPair<QString, QString>>& entries)
{
    d->extras.clear();
    for (const auto& [text, port] : entries)
        d->extras << TPortEntry{text, port};
    Reload();
}

void TDeviceBox::Reload()
{
    if (d->lister)
        d->system = d->lister();
    QList<TPortEntry> entries = d->system;
    for (const QList<TPortEntry>* more : {&d->extras, &d->remembered})
        for (const TPortEntry& e : *more)
            if (std::none_of(entries.cbegin(), entries.cend(), [&](const TPortEntry& x) { return x.Port == e.Port; }))
                entries << e;
    for (const TPortEntry& e : entries)
        d->known.insert(e.Port, e.Text);

    // A port component without a port starts on the first port of the system
    // (also when the first adapter is plugged in later).
    if (d->comm.Port().isEmpty() && !entries.isEmpty()) {
        d->comm.SetPort(entries.first().Port);
        d->autoPort = entries.first().Port;
    }

    // The current port stays shown even when its adapter has gone (or when it
    // was typed as a path).
    const QString current = d->comm.Port();
    int selected = -1;
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i).Port == current)
            selected = i;
    if (selected < 0 && !current.isEmpty()) {
        entries << TPortEntry{d->known.value(current, current), current};
        selected = static_cast<int>(entries.size()) - 1;
    }

    if (entries == d->shown && current == d->shownPort && currentIndex() == selected)
        return;  // nothing changed

    // Keep what the user is typing.
    const bool typing = lineEdit() && lineEdit()->hasFocus() && lineEdit()->isModified();
    const QString typed = typing ? lineEdit()->text() : QString();

    const QSignalBlocker block(this);
    if (entries != d->shown) {
        clear();
        for (const TPortEntry& e : entries)
            addItem(e.Text, e.Port);
        d->shown = entries;
    }
    setCurrentIndex(selected);
    d->shownPort = current;
    if (typing) {
        lineEdit()->setText(typed);
        lineEdit()->setModified(true);
    }
}

bool TDeviceBox::ChoseNewEntry() const { return d->choseNew; }

void TDeviceBox::Choose(const QString& port)
{
    d->choseNew = ParseNetPort(port).has_value()
                  && std::none_of(d->remembered.cbegin(), d->remembered.cend(),
                                  [&](const TPortEntry& e) { return e.Port == port; });
    if (d->choseNew)
        d->remembered << TPortEntry{port, port};
    if (OnChanging && port != d->comm.Port())
        OnChanging();
    QString error;
    d->comm.SetPort(port, &error);
    Reload();
    ShowEntryText();
    if (OnChange)
        OnChange(error);
}

void TDeviceBox::ShowEntryText()
{
    if (!lineEdit())
        return;
    lineEdit()->setText(EntryText());
    lineEdit()->setModified(false);
}

void TDeviceBox::TakeText(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        ShowEntryText();
        return;
    }
    // An entry's text or port name selects that entry; anything else is a
    // device path.
    QString port = text;
    for (const TPortEntry& x : d->shown)
        if (x.Text == text || x.Port == text)
            port = x.Port;
    Choose(port);
}

bool TDeviceBox::TakeTyped()
{
    if (!lineEdit() || !lineEdit()->isModified())
        return false;
    const QString before = d->comm.Port();
    const QString text = lineEdit()->text().trimmed();
    if (text.isEmpty() || text == EntryText() || text == before) {
        ShowEntryText();
        return false;
    }
    TakeText(text);
    return d->comm.Port() != before;
}

void TDeviceBox::TakeTypedBefore(QAbstractButton* button)
{
    connect(button, &QAbstractButton::pressed, this, [this] { TakeTyped(); });
}

void TDeviceBox::focusOutEvent(QFocusEvent* e)
{
    // The box's own drop-down list takes the focus for a while, and the user may look
    // up the path in another window: typing is not done then.
    if (e->reason() != Qt::PopupFocusReason && e->reason() != Qt::ActiveWindowFocusReason)
        TakeTyped();
    QComboBox::focusOutEvent(e);
}

void TDeviceBox::keyPressEvent(QKeyEvent* e)
{
    if (lineEdit() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        e->accept();
        TakeText(lineEdit()->text());
        return;
    }
    if (lineEdit() && e->key() == Qt::Key_Escape) {
        ShowEntryText();
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

}  // namespace sdv
