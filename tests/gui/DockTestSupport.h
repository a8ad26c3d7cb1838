#pragma once
// Driving the docks as a user does: context menus and modal dialogs answered from a timer while
// their nested event loop runs, and drops routed as the toolkit routes them (to the innermost
// widget under the point that accepts drops).
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace DockTest {

// Calls `act` with the first widget that `find` returns, polling every 10 ms for up to 5 s.
template <typename Find, typename Act> void whenShown(Find find, Act act, int triesLeft = 500) {
    QTimer::singleShot(10, [find, act, triesLeft] {
        if (auto* w = find())
            act(w);
        else if (triesLeft > 0)
            whenShown(find, act, triesLeft - 1);
    });
}

// Chooses `entry` in the next popup menu, or dismisses it when `entry` is empty.
inline void chooseInNextMenu(const QString& entry) {
    whenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
              [entry](QMenu* menu) {
                  for (QAction* a : menu->actions())
                      if (!entry.isEmpty() && a->text() == entry) {
                          QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                          return;
                      }
                  menu->close();
              });
}

// Types `text` into the next modal dialog's line and presses Return, or rejects the dialog when
// `accept` is false.
inline void answerNextDialog(const QString& text, bool accept = true) {
    whenShown([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); },
              [text, accept](QDialog* dialog) {
                  QLineEdit* line = dialog->findChild<QLineEdit*>();
                  if (!accept || !line) {
                      dialog->reject();
                      return;
                  }
                  line->setText(text);
                  QTest::keyClick(line, Qt::Key_Return);
              });
}

// Right-clicks the widget and picks `entry` from the menu it opens.
inline void chooseFromContextMenu(QWidget* w, const QString& entry) {
    chooseInNextMenu(entry);
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(w->width() / 2, 5));
}

// A MIME payload of the field format, with the given bytes.
inline std::unique_ptr<QMimeData> fieldMime(const QByteArray& bytes) {
    auto mime = std::make_unique<QMimeData>();
    mime->setData("data/scalar-field", bytes);
    return mime;
}

// The 8 bytes naming an address, most significant first.
inline QByteArray addressBytes(const void* p) {
    QByteArray bytes;
    quint64 a = quint64(reinterpret_cast<quintptr>(p));
    for (int i = 7; i >= 0; --i) bytes.append(char((a >> (8 * i)) & 0xff));
    return bytes;
}

// Drags `mime` over the point `at` of `over` and releases it there. The events go where the
// toolkit sends them: the innermost enabled widget under the point that accepts drops. Returns
// whether the drop was accepted; a drag that no widget takes drops nowhere.
inline bool dropAt(QWidget* over, const QPoint& at, const QMimeData* mime) {
    QWidget* top = over->window();
    const QPoint inTop = over->mapTo(top, at);
    QWidget* target = top->childAt(inTop);
    while (target && !(target->acceptDrops() && target->isEnabled())) target = target->parentWidget();
    if (!target) return false;
    const QPoint local = target->mapFrom(top, inTop);
    QDragEnterEvent enter(local, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDragMoveEvent move(local, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    move.accept();
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(local), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

inline bool dropOn(QWidget* w, const QMimeData* mime) {
    return dropAt(w, QPoint(w->width() / 2, w->height() / 2), mime);
}

} // namespace DockTest

// ---- small registered data

#include "DataManager.h"
#include "InverseField.h"
#include "MeshFixtures.h"
#include "NrrdFixtures.h"
#include "ScalarField.h"
#include "Volume.h"

namespace DockTest {

// A float grid of a ball of radius 4 in 12^3 voxels (1 inside, 0 outside); it owns its samples.
inline Rivel::ScalarField<float>* ballField(const char* name) {
    const std::vector<double> ball = AppTest::ballIndicator(12, 4, true);
    float* samples = new float[ball.size()];
    for (size_t i = 0; i < ball.size(); ++i) samples[i] = float(ball[i]);
    auto* f = new Rivel::ScalarField<float>(samples, 12, 12, 12);
    f->name = name;
    return f;
}

// A registered volume "Volume" of a ball and its inverse, both registered.
inline Rivel::Volume* ballVolume(DataManager* data) {
    Rivel::ScalarField<float>* ball = ballField("ball");
    auto* inverse = new Rivel::InverseScalarField(ball);
    inverse->name = "ball-inverse";
    data->addField(ball);
    data->addField(inverse);
    auto* v = new Rivel::Volume({ball, inverse}, 0, 0, 0);
    v->setName("Volume");
    data->addVolume(v);
    return v;
}

// A registered mesh of one tet, with its faces and adjacency.
inline Rivel::TetMesh* oneTet(DataManager* data) {
    Rivel::TetMesh* mesh =
        RivelTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}, 0}}).release();
    mesh->constructFaces();
    mesh->constructBottomUpIncidences(false);
    data->addMesh(mesh);
    return mesh;
}

} // namespace DockTest
