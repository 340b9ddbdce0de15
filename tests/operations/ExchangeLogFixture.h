#pragma once
// The window ready to save its exchange log into a folder of the test's own.

#include "support/WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>

namespace sdv::test {

class ExchangeLogTest : public WindowFixture {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        form->ActSaveToFile->setEnabled(true);  // as after a scan
    }

    // The user presses "Сохр." and types name into the dialog.
    void SaveAs(const QString& name)
    {
        dialogs.saveNames = {name};
        form->BtSave->click();
    }

    QByteArray FileBytes(const QString& path) const
    {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    }

    void WriteFile(const QString& path, const QByteArray& data) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir dir;
};

}  // namespace sdv::test
