// Qt's own texts (standard buttons, file dialogs) speak Russian like the program.

#include "app/Translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

namespace sdv::test {
namespace {

// Checks that Qt's built-in button and file dialog texts come out in Russian once the translator
// is installed. Each test gets a fresh fixture, which installs the translator before the body
// builds its widgets. The destructor takes it out again, so later tests in the process start
// without it.
class QtTextsTest : public ::testing::Test {
protected:
    ~QtTextsTest() override
    {
        // Still runs after a failed ASSERT_NE in the body, so a null translator must be skipped
        // here.
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    QTranslator* translator = InstallQtTranslations(*QCoreApplication::instance());
};

TEST_F(QtTextsTest, StandardButtonsSpeakRussian)
{
    ASSERT_NE(translator, nullptr) << "qtbase_ru is not installed (package qt6-translations-l10n)";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes
                         | QDialogButtonBox::No | QDialogButtonBox::Save | QDialogButtonBox::Open);
    // (the shortcut marks aside)
    const auto text = [&](QDialogButtonBox::StandardButton b) { return box.button(b)->text().remove(u'&').toStdString(); };
    EXPECT_EQ(text(QDialogButtonBox::Cancel), "Отмена");
    EXPECT_EQ(text(QDialogButtonBox::Yes), "Да");
    EXPECT_EQ(text(QDialogButtonBox::No), "Нет");
    EXPECT_EQ(text(QDialogButtonBox::Save), "Сохранить");
    EXPECT_EQ(text(QDialogButtonBox::Open), "Открыть");
}

TEST_F(QtTextsTest, FileDialogSpeaksRussian)
{
    ASSERT_NE(translator, nullptr);
    QFileDialog dlg(nullptr, QString(), QDir::tempPath());
    // Only Qt's own dialog is built from child widgets; a native one would leave findChildren no
    // labels to check.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    QStringList labels;
    for (const QLabel* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.join(u'|').remove(u'&').contains(QStringLiteral("Имя файла"))) << labels.join(" | ").toStdString();
    // Whole labels are compared with their shortcut marks kept, hence "File &name:"; the join
    // above stripped marks from a copy only.
    for (const QString& english : {QStringLiteral("Look in:"), QStringLiteral("File &name:"), QStringLiteral("Files of type:")})
        EXPECT_FALSE(labels.contains(english)) << english.toStdString();
    EXPECT_FALSE(dlg.windowTitle().contains(QStringLiteral("Save As")));
}

}  // namespace
}  // namespace sdv::test
