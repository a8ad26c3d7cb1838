#pragma once
#include <QObject>

// Cuts every connection from the receiver's descendants to the receiver. A widget's children are
// destroyed by the QWidget base after the derived class is gone; a child that signals on its way
// out (a combo box losing its model, say) must not reach a slot of the half-destroyed receiver.
inline void disconnectChildrenFrom(QObject* receiver) {
    for (QObject* child : receiver->findChildren<QObject*>()) child->disconnect(receiver);
}
