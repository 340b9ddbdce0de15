// A device path typed into the port list is taken without Enter: when the list loses
// the focus and before any button of the window acts, so that what the status bar
// shows and the port that is opened always agree.

#include "support/WindowFixture.h"

#include "app/widgets/DeviceBox.h"

#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace sdv::test {
namespace {

class TypedPortTest : public WindowFixture {
protected:
    static inline const QString Typed = QStringLiteral("/dev/pts/7");

    TypedPortTest()
    {
        ports.Add(Typed).Add([] {
            SimDetectorSpec spec;
            spec.Model = SimModel::Sdv11;
            spec.Address = 9;
            return spec;
        }());
    }

    // The user clicks into the list's text, replaces it and types, without Enter.
    void Type(const QString& text)
    {
        TDeviceBox* box = form->ComBox;
        box->setFocus();
        box->lineEdit()->selectAll();
        QTest::keyClicks(box->lineEdit(), text);
    }
};

TEST_F(TypedPortTest, FindOpensThePathTypedWithoutEnter)
{
    Type(Typed);
    ASSERT_EQ(form->ComPort.Port(), PortName) << "not taken while typing";
    QTest::mouseClick(form->BtFind, Qt::LeftButton);

    EXPECT_EQ(form->ComPort.Port(), Typed);
    EXPECT_NE(ports.OpenLine(Typed), nullptr);
    EXPECT_EQ(ports.OpenLine(PortName), nullptr);
    EXPECT_TRUE(Status(0).startsWith(Typed + QStringLiteral(": "))) << qPrintable(Status(0));
    EXPECT_EQ(form->ComBox->lineEdit()->text(), Typed);
    // the detector on the typed line is the one found
    ASSERT_TRUE(clock.RunUntil([this] { return Node(9) != nullptr; }, 30000));
    form->ActStop->trigger();
    EXPECT_EQ(dialogs.errors, QStringList());
}

TEST_F(TypedPortTest, SettingsButtonEditsThePathTyped)
{
    dialogs.portSettings = [&](TLineSettings& s) {
        s.Parity = TParity::pNone;
        return true;
    };
    Type(Typed);
    QTest::mouseClick(form->bCfg, Qt::LeftButton);
    EXPECT_EQ(form->ComPort.Port(), Typed);
    EXPECT_EQ(form->ComPort.Settings().Parity, TParity::pNone);
    EXPECT_EQ(Status(0), Typed + QStringLiteral(": 19200 / 8-None-1"));
}

TEST_F(TypedPortTest, LeavingTheListTakesThePath)
{
    Type(Typed);
    form->DevTree->setFocus();  // the user clicks elsewhere
    EXPECT_EQ(form->ComPort.Port(), Typed);
    EXPECT_TRUE(Status(0).startsWith(Typed + QStringLiteral(": ")));
}

TEST_F(TypedPortTest, WhatIsNotTypedChangesNothing)
{
    // untouched text, or text typed back to the port shown: no switch, no reopening
    ASSERT_TRUE(Scan());
    SimLine* line = Line();
    ASSERT_NE(line, nullptr);
    form->ComBox->setFocus();
    QTest::mouseClick(form->BtFind, Qt::LeftButton);
    form->ActStop->trigger();
    EXPECT_EQ(Line(), line);

    Type(PortName);
    form->DevTree->setFocus();
    EXPECT_EQ(Line(), line);
    EXPECT_EQ(form->ComPort.Port(), PortName);

    // an emptied text shows the port again
    Type(QString());
    form->DevTree->setFocus();
    EXPECT_EQ(form->ComBox->lineEdit()->text(), PortName);
    EXPECT_EQ(Line(), line);
}

TEST_F(TypedPortTest, TypedPathOfAnOpenPortReopensOnTheNewPathBeforeTheButtonActs)
{
    AddDetector(SimModel::Sdv11, 5);
    ASSERT_TRUE(Scan());
    Type(Typed);
    QTest::mouseClick(form->BtFind, Qt::LeftButton);
    EXPECT_EQ(ports.OpenLine(PortName), nullptr);
    EXPECT_NE(ports.OpenLine(Typed), nullptr);
    EXPECT_TRUE(Status(0).startsWith(Typed + QStringLiteral(": ")));
    form->ActStop->trigger();
}

}  // namespace
}  // namespace sdv::test
