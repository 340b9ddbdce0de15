#pragma once
// Qt's own texts (file dialogs, standard buttons, context menus of edits) in Russian,
// like the rest of the program, whatever the user's locale.

class QCoreApplication;
class QTranslator;

namespace sdv {

// Loads Qt's Russian translations (qtbase_ru from the Qt installation) into the
// application: the translator, owned by app, or null when they are not installed
// (Qt's texts then stay in English).
QTranslator* InstallQtTranslations(QCoreApplication& app);

}  // namespace sdv
