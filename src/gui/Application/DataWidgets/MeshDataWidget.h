#pragma once
#include "DataItemWidget.h"

class Ui_MeshDataWidget;

namespace Rivel {
class TetMesh;
}

// The item of one tetrahedral mesh in the data-manager dock: its name, and in the panel its vertex
// and tet counts and the corners of its box. The menu exports (exportRequested) or renames the
// mesh; "Delete Mesh" only says so, for windows and meshers may still show and hold the mesh. A
// drag carries only a piece of plain text that no drop target takes.
class MeshDataWidget : public DataItemWidget {
    Q_OBJECT

public:
    // `data` (not owned) holds the mesh.
    MeshDataWidget(Rivel::TetMesh* mesh, QWidget* parent, DataManager* data);
    ~MeshDataWidget() override;
    MeshDataWidget(const MeshDataWidget&) = delete;
    MeshDataWidget& operator=(const MeshDataWidget&) = delete;

    Rivel::TetMesh* mesh() const { return m_mesh; }
    // Shows the mesh's current name, counts and box: the mesh changes in place (the mesher's
    // stages, Remove External Tets).
    void updateLabels();

    Ui_MeshDataWidget* ui; // owned

signals:
    // "Export Mesh" was chosen.
    void exportRequested(Rivel::TetMesh* mesh);

public slots:
    // Renames the mesh (stored as UTF-8) and tells the data manager.
    void setDataName(const QString& name);

protected:
    std::uint64_t identity() const override;
    void showContextMenu(const QPoint& globalPos) override;

private:
    Rivel::TetMesh* m_mesh; // not owned
};
