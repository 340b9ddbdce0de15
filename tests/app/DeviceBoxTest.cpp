// The port list: the system's ports (made up here), plugged and unplugged
// adapters, the current port's entry, choices from the list and typed paths.

#include "support/FakeChannel.h"

#include "app/widgets/DeviceBox.h"
#include "link/Comm.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace sdv::test {
namespace {

// Each entry is the text shown in the list, then the device path. The two differ in all three
// entries, so an assertion shows which of them the box used.
const TPortEntry kUsb0{"ttyUSB0 (CP2102 USB to UART)", "/dev/ttyUSB0"};
const TPortEntry kUsb1{"ttyUSB1 (FT232R USB UART)", "/dev/ttyUSB1"};
const TPortEntry kS0{"ttyS0", "/dev/ttyS0"};

// The box runs on a real TComm over a fake port and virtual time, so a poll comes only when a test
// runs the clock. The lister and OnChange work on members of the fixture; box is declared last and
// is therefore destroyed before them and before the comm and clock it was given.
class DeviceBoxTest : public ::testing::Test {
protected:
    // Kept out of the constructor so that a test can first set the port of comm and the entries in
    // ports. Tests read the list right after this call, so handing over the lister has to load it
    // without waiting for a poll.
    void Make()
    {
        box = std::make_unique<TDeviceBox>(comm, clock);
        box->SetPortLister([this] {
            ++listings;
            return ports;
        });
        // One string is added per change: the error text, or an empty string when the switch went
        // well. The size of changes thus counts the choices made.
        box->OnChange = [this](const QString& error) { changes << error; };
    }
    QStringList Items() const
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    // Selecting the whole text makes the first key replace it; otherwise the keys would go into
    // the old port text. With enter false the typing is left unfinished, as when the user pauses.
    void Type(const QString& text, bool enter = true)
    {
        box->lineEdit()->selectAll();
        QTest::keyClicks(box.get(), text);
        if (enter)
            QTest::keyClick(box.get(), Qt::Key_Return);
    }

    VirtualClock clock;
    FakePort port{clock};
    TComm comm{clock, port.Factory()};
    QList<TPortEntry> ports{kUsb0, kUsb1, kS0};
    int listings = 0;
    QStringList changes;
    std::unique_ptr<TDeviceBox> box;
};

TEST_F(DeviceBoxTest, ShowsThePortsWithTheCurrentOneSelected)
{
    comm.SetPort(kUsb1.Port);
    Make();
    EXPECT_EQ(Items(), (QStringList{kUsb0.Text, kUsb1.Text, kS0.Text}));
    EXPECT_EQ(box->currentIndex(), 1);
    EXPECT_EQ(box->EntryText(), kUsb1.Text);
    EXPECT_TRUE(box->isEditable()) << "a device path can be typed";
}

TEST_F(DeviceBoxTest, PluggedAndUnpluggedAdaptersShowUpWithinAPollAndTheSelectionStays)
{
    comm.SetPort(kUsb1.Port);
    Make();
    ports = {kUsb1, kS0};  // ttyUSB0 unplugged
    clock.RunFor(TDeviceBox::PollIntervalMs);
    EXPECT_EQ(Items(), (QStringList{kUsb1.Text, kS0.Text}));
    EXPECT_EQ(box->EntryText(), kUsb1.Text);

    ports = {kUsb0, kUsb1, kS0};  // and back
    clock.RunFor(TDeviceBox::PollIntervalMs);
    EXPECT_EQ(Items(), (QStringList{kUsb0.Text, kUsb1.Text, kS0.Text}));
    EXPECT_EQ(box->EntryText(), kUsb1.Text);
    EXPECT_TRUE(changes.isEmpty()) << "reloading is no choice of the user";
}

TEST_F(DeviceBoxTest, CurrentPortThatVanishedStaysShownWithItsName)
{
    comm.SetPort(kUsb1.Port);
    Make();
    ports = {kS0};
    clock.RunFor(TDeviceBox::PollIntervalMs);
    // The lister no longer returns ttyUSB1, so the box has to remember its text and add the entry
    // itself, after the system's ports.
    EXPECT_EQ(Items(), (QStringList{kS0.Text, kUsb1.Text}));
    EXPECT_EQ(box->EntryText(), kUsb1.Text);
    EXPECT_EQ(comm.Port(), kUsb1.Port) << "the port component keeps its port";
}

TEST_F(DeviceBoxTest, NothingChangedMeansTheListIsLeftAlone)
{
    Make();
    QSignalSpy removed(box->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(box->model(), &QAbstractItemModel::rowsInserted);
    const int before = listings;
    clock.RunFor(10 * TDeviceBox::PollIntervalMs);
    EXPECT_EQ(listings - before, 10) << "one look every poll";
    EXPECT_EQ(removed.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
}

TEST_F(DeviceBoxTest, PortComponentWithoutAPortTakesTheFirstEntryEvenWhenItComesLater)
{
    ports.clear();
    Make();
    // Emptied while there is no entry to take, so Reload must leave it empty. The next poll that
    // finds entries takes the first one, kUsb1.
    comm.SetPort(QString());
    box->Reload();
    EXPECT_EQ(box->count(), 0);
    EXPECT_TRUE(comm.Port().isEmpty());
    ports = {kUsb1, kS0};
    clock.RunFor(TDeviceBox::PollIntervalMs);
    EXPECT_EQ(comm.Port(), kUsb1.Port);
    EXPECT_EQ(box->EntryText(), kUsb1.Text);
}

TEST_F(DeviceBoxTest, ChoosingAnEntrySwitchesAndReopensAnOpenPort)
{
    comm.SetPort(kUsb0.Port);
    Make();
    ASSERT_TRUE(comm.SetActive(true));
    // The signal comes without a change of the current index, so the box has to take the entry
    // from the argument: 2 is kS0. The two opens counted below are the one by SetActive and the
    // reopening.
    emit box->activated(2);
    EXPECT_EQ(comm.Port(), kS0.Port);
    EXPECT_TRUE(comm.Active());
    EXPECT_EQ(port.opens, 2);
    EXPECT_EQ(port.lastName, kS0.Port);
    EXPECT_EQ(box->EntryText(), kS0.Text);
    EXPECT_EQ(changes, QStringList{QString()});
}

TEST_F(DeviceBoxTest, ChoiceThatCannotBeReopenedPassesTheErrorOn)
{
    comm.SetPort(kUsb0.Port);
    Make();
    ASSERT_TRUE(comm.SetActive(true));
    // Set after the first open succeeded, so only the reopening on the new port fails. The box
    // stays on ttyUSB1 although the port is closed, and the message names the device, then gives
    // the cause after a carriage return.
    port.openError = QStringLiteral("Порт занят другой программой.");
    emit box->activated(1);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0], QStringLiteral("Device \"/dev/ttyUSB1\" Open Error !!!\rПорт занят другой программой."));
    EXPECT_FALSE(comm.Active());
    EXPECT_EQ(box->EntryText(), kUsb1.Text);
}

TEST_F(DeviceBoxTest, TypedDevicePathIsTakenWithEnterOnce)
{
    comm.SetPort(kUsb0.Port);
    Make();
    box->setFocus();
    const QString path = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0");
    Type(path);
    EXPECT_EQ(comm.Port(), path);
    EXPECT_EQ(box->EntryText(), path);
    EXPECT_EQ(box->currentText(), path);
    EXPECT_EQ(changes.size(), 1) << "one choice, one change";

    // It stays in the list while it is the current port.
    clock.RunFor(TDeviceBox::PollIntervalMs);
    EXPECT_TRUE(Items().contains(path));
    EXPECT_EQ(box->EntryText(), path);
}

TEST_F(DeviceBoxTest, TypedNetworkPortsAreKeptAmongTheEntries)
{
    comm.SetPort(kUsb0.Port);
    Make();
    box->setFocus();
    const QString rfc = QStringLiteral("rfc2217://127.0.0.1:4001");
    const QString raw = QStringLiteral("tcp://127.0.0.1:4002");
    Type(rfc);
    EXPECT_TRUE(box->ChoseNewEntry());
    Type(raw);
    EXPECT_TRUE(box->ChoseNewEntry());
    Type(kS0.Port);
    EXPECT_FALSE(box->ChoseNewEntry());
    clock.RunFor(TDeviceBox::PollIntervalMs);
    // after the system's ports, in the order typed, though neither is the current port
    EXPECT_EQ(Items(), (QStringList{kUsb0.Text, kUsb1.Text, kS0.Text, rfc, raw}));

    // chosen again from the list: switched, not new; typed again: not doubled
    box->activated(static_cast<int>(Items().indexOf(rfc)));
    EXPECT_EQ(comm.Port(), rfc);
    EXPECT_FALSE(box->ChoseNewEntry());
    Type(raw);
    EXPECT_FALSE(box->ChoseNewEntry());
    EXPECT_EQ(Items().count(raw), 1);

    // a typed device path and a malformed address are not kept
    Type(QStringLiteral("/dev/pts/7"));
    Type(QStringLiteral("tcp://nowhere"));
    EXPECT_FALSE(box->ChoseNewEntry());
    // The typed path must not be the current port here, because a current port stays listed. After
    // this switch the poll drops it, and only the two network ports remain behind the system's
    // three.
    Type(kS0.Port);
    clock.RunFor(TDeviceBox::PollIntervalMs);
    EXPECT_EQ(Items(), (QStringList{kUsb0.Text, kUsb1.Text, kS0.Text, rfc, raw}));
}

TEST_F(DeviceBoxTest, TypedEntryTextOrDeviceNameSelectsThatEntry)
{
    comm.SetPort(kUsb0.Port);
    Make();
    box->setFocus();
    Type(kS0.Text);
    EXPECT_EQ(comm.Port(), kS0.Port);
    Type(kUsb1.Port);
    EXPECT_EQ(comm.Port(), kUsb1.Port);
    EXPECT_EQ(box->EntryText(), kUsb1.Text);
    EXPECT_EQ(Items().size(), 3) << "no entry was added";
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(DeviceBoxTest, TextBeingTypedSurvivesAReloadAndIsNotThePortText)
{
    comm.SetPort(kUsb0.Port);
    Make();
    box->show();
    QApplication::setActiveWindow(box.get());
    box->setFocus();
    Type(QStringLiteral("/dev/pts/"), false);
    ASSERT_TRUE(box->lineEdit()->hasFocus());
    // ttyUSB1 leaves the list so that the poll has something to reload; an unchanged list is left
    // alone, and the typed text would not be put to the test.
    ports = {kUsb0, kS0};
    clock.RunFor(TDeviceBox::PollIntervalMs);
    EXPECT_EQ(Items().size(), 2);
    EXPECT_EQ(box->currentText(), QStringLiteral("/dev/pts/"));
    EXPECT_EQ(box->EntryText(), kUsb0.Text) << "the port text shows the port, not the typing";
    EXPECT_EQ(comm.Port(), kUsb0.Port);
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(DeviceBoxTest, ExtraEntriesFollowTheSystemsPorts)
{
    Make();
    box->SetExtraEntries({{QStringLiteral("Демо-линия"), QStringLiteral("sim:demo")}});
    EXPECT_EQ(Items().last(), QStringLiteral("Демо-линия"));
    emit box->activated(static_cast<int>(Items().size()) - 1);
    EXPECT_EQ(comm.Port(), QStringLiteral("sim:demo"));
    EXPECT_EQ(box->EntryText(), QStringLiteral("Демо-линия"));
}

TEST(DeviceBoxSystem, SystemPortsHaveNamesAndShortTexts)
{
    // Runs on the ports of the machine at hand, so it checks only rules that hold for whatever is
    // found; with no ports the loop body does not run.
    for (const TPortEntry& e : TDeviceBox::SystemPorts()) {
        EXPECT_FALSE(e.Port.isEmpty());
        EXPECT_FALSE(e.Text.isEmpty());
        EXPECT_LE(e.Text.size(), 60) << e.Text.toStdString();
    }
}

}  // namespace
}  // namespace sdv::test
