#pragma once
// Binding a tool-bar button to an action: the button shows the action's caption, hint
// and image and runs it. The action bound before is taken off the button, so that the
// button never offers a drop-down list of its former actions.

#include <QAction>
#include <QToolButton>

namespace sdv {

inline void BindButton(QToolButton* button, QAction* action)
{
    for (QAction* a : button->actions())
        if (a != action)
            button->removeAction(a);
    button->setDefaultAction(action);
}

}  // namespace sdv
