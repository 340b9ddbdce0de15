#pragma once
// The device tree as the user works it: the node of an address, a click and a double
// click on its text.

#include "app/UnitMain.h"

#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

namespace sdv::test {

// The device node of an address, or null.
inline QTreeWidgetItem* DeviceNode(const QTreeWidget* tree, int address)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* family = tree->topLevelItem(i);
        for (int j = 0; j < family->childCount(); ++j)
            if (TFormMain::NodeAddress(family->child(j)) == address)
                return family->child(j);
    }
    return nullptr;
}

// A point on the node's text (past its image), in viewport coordinates.
inline QPoint NodeTextPoint(QTreeWidget* tree, const QTreeWidgetItem* node)
{
    tree->scrollToItem(node);
    const QRect r = tree->visualItemRect(node);
    return {r.left() + tree->iconSize().width() + 10, r.center().y()};
}

inline void ClickNode(QTreeWidget* tree, const QTreeWidgetItem* node, Qt::MouseButton button = Qt::LeftButton)
{
    const QPoint p = NodeTextPoint(tree, node);
    QTest::mousePress(tree->viewport(), button, Qt::NoModifier, p);
    QTest::mouseRelease(tree->viewport(), button, Qt::NoModifier, p);
}

inline void DoubleClickNode(QTreeWidget* tree, const QTreeWidgetItem* node)
{
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, NodeTextPoint(tree, node));
}

}  // namespace sdv::test
