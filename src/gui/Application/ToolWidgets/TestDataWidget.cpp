#include "TestDataWidget.h"

#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>

#include "AnalyticFields.h"
#include "ConstantField.h"
#include "DataManager.h"
#include "InverseField.h"
#include "MainWindow.h"
#include "nrrd2rivel.h"
#include "MeshWindow.h"
#include "Rivel.h"
#include "ScalarField.h"
#include "TextConversion.h"
#include "ui_TestDataWidget.h"

using Rivel::BoundingBox;
using Rivel::vec3;

float TestData::randf() {
    return float(double(std::rand()) * (1.0 / 2147483648.0));
}

namespace {

BoundingBox cube(double side) {
    return BoundingBox(vec3(0, 0, 0), vec3(side, side, side));
}

// A new side^3 float grid whose sample (x, y, z) is value(x, y, z); it owns its samples.
template <typename Value> Rivel::ScalarField<float>* gridOf(int side, Value value) {
    float* samples = new float[size_t(side) * size_t(side) * size_t(side)];
    size_t i = 0;
    for (int z = 0; z < side; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) samples[i++] = value(x, y, z);
    return new Rivel::ScalarField<float>(samples, side, side, side);
}

Rivel::Volume* volumeOf(Rivel::AbstractScalarField* a, Rivel::AbstractScalarField* b, const char* name,
                        Rivel::AbstractScalarField* sizing) {
    auto* volume = new Rivel::Volume({a, b}, 0, 0, 0);
    volume->setName(name);
    volume->setSizingField(sizing);
    return volume;
}

// The constant 5 over the box, sampled into a grid.
Rivel::ScalarField<float>* constantSizing(const BoundingBox& box) {
    Rivel::ConstantField<float> five(5.0f, box);
    return Rivel::createFloatFieldFromScalarField(&five);
}

Rivel::Volume* constantFieldTest() {
    const BoundingBox box = cube(32);
    Rivel::Volume* volume =
        volumeOf(new Rivel::ConstantField<float>(0.0f, box), new TorusField(vec3(16, 16, 16), 6, 2.5f, box),
                 "Constant Field Test", constantSizing(box));
    std::cout << "Loading "
              << "Constant Field Test"
              << " = " << volume->name() << std::endl;
    return volume;
}

// The world box's size on one axis as a sample count.
int countOf(double size) {
    if (!(size > 0)) return 0;
    return size >= double(INT_MAX) ? INT_MAX : int(size);
}

} // namespace

TestDataWidget::TestDataWidget(QWidget* parent) : QDockWidget(parent), ui(new Ui_TestDataWidget) {
    ui->setupUi(this);
    ui->verticalLayout->setContentsMargins(4, 4, 4, 4);
    ui->verticalLayout->setSpacing(1);
    ui->verticalLayout->setAlignment(ui->loadTestDataButton, Qt::AlignHCenter);
    ui->verticalLayout->setAlignment(ui->saveTestDataButton, Qt::AlignHCenter);
}

TestDataWidget::~TestDataWidget() {
    delete ui;
}

void TestDataWidget::deleteTestVolume(Rivel::Volume* volume) {
    if (!volume) return;
    const DataManager* data = MainWindow::instance() ? MainWindow::instance()->dataManager() : nullptr;
    std::set<Rivel::AbstractScalarField*> fields(volume->m_materials.begin(), volume->m_materials.end());
    fields.insert(volume->getSizingField());
    delete volume;
    for (Rivel::AbstractScalarField* f : fields)
        if (f && !(data && data->isHeld(f))) DataManager::deleteField(f);
}

Rivel::Volume* TestDataWidget::createTorusData() {
    std::cout << "Loading "
              << "Torus Data" << std::endl;
    const BoundingBox box = cube(64);
    TorusField torus(vec3(32, 32, 32), 12, 5, box);
    torus.name = "Torus";
    Rivel::InverseScalarField inverse(&torus);
    inverse.name = "InverseTorus";
    Rivel::Volume analytic({&torus, &inverse}, 0, 0, 0);
    // The formulas are sampled into grids; only the grids live on.
    Rivel::Volume* volume = Rivel::createFloatFieldVolumeFromVolume(&analytic);
    if (volume) volume->setName("Torus Data");
    return volume;
}

Rivel::Volume* TestDataWidget::createConstantData() {
    return constantFieldTest();
}

Rivel::Volume* TestDataWidget::createHighDensityPatches() {
    return constantFieldTest();
}

Rivel::Volume* TestDataWidget::create2DSliceData() {
    std::cout << "Loading "
              << "2D-Constant" << std::endl;
    const BoundingBox box = cube(31);
    auto* background = new Rivel::ConstantField<float>(0.0f, box);
    background->name = "background";
    auto* torus = new TorusField(vec3(15, 15, 15), 6, 2.5f, box);
    torus->name = "torus";
    Rivel::ScalarField<float>* sizing = gridOf(31, [](int, int, int z) { return z == 15 ? 2.0f : 1e8f; });
    sizing->name = "constant-plane";
    if (MainWindow* main = MainWindow::instance()) main->dataManager()->addField(sizing);
    return volumeOf(background, torus, "2D-Constant", sizing);
}

Rivel::Volume* TestDataWidget::create2DVariableSliceData() {
    std::cout << "Loading "
              << "2D Constant Field Test" << std::endl;
    const BoundingBox box = cube(31);
    auto* background = new Rivel::ConstantField<float>(0.0f, box);
    background->name = "background";
    auto* torus = new TorusField(vec3(15, 15, 15), 6, 2.5f, box);
    torus->name = "torus";
    Rivel::ScalarField<float>* sizing =
        gridOf(31, [](int x, int, int z) { return z == 15 ? float(1.1 + 3.0 * x / 31.0) : 1e8f; });
    return volumeOf(background, torus, "2D Constant Field Test", sizing);
}

Rivel::Volume* TestDataWidget::createOldData() {
    std::cout << "Loading Old Test Data" << std::endl;
    const BoundingBox box = cube(64);
    auto patch = [](int c) { return c >= 10 && c <= 12; };
    Rivel::ScalarField<float>* sizing =
        gridOf(64, [&](int x, int y, int z) { return patch(x) && patch(y) && patch(z) ? 0.4f : 16.0f; });
    return volumeOf(new Rivel::ConstantField<float>(0.0f, box), new TorusField(vec3(32, 32, 32), 12, 5, box),
                    "Sphere Data", sizing);
}

Rivel::Volume* TestDataWidget::createSmoothDensities() {
    const BoundingBox box = cube(64);
    Rivel::ScalarField<float>* sizing = gridOf(64, [](int x, int y, int z) {
        const vec3 p(x, y, z);
        const float d1 = float(length(p - vec3(8, 8, 8)) / 2);
        const float d2 = float(length(p - vec3(32, 53, 42)) / 2);
        return std::max(2.0f, std::min(16.0f, std::min(d1, d2)));
    });
    return volumeOf(new Rivel::ConstantField<float>(0.0f, box), new TorusField(vec3(32, 32, 32), 12, 5, box),
                    "Smooth Densities", sizing);
}

void TestDataWidget::loadTestData() {
    MainWindow* main = MainWindow::instance();
    Rivel::Volume* volume = createTorusData();
    if (!main || !volume) {
        deleteTestVolume(volume);
        return;
    }
    for (Rivel::AbstractScalarField* material : volume->m_materials) main->dataManager()->addField(material);
    main->dataManager()->addVolume(volume);
    main->createWindow(volume, fromObjectName(volume->name()));
}

void TestDataWidget::saveTestData() {
    MainWindow* main = MainWindow::instance();
    MeshWindow* window = main ? main->activeWindow() : nullptr;
    if (!window || !window->m_volume || window->m_volume->numberOfMaterials() == 0) return;
    const Rivel::Volume* volume = window->m_volume;
    for (int i = 0; i < volume->numberOfMaterials(); ++i) {
        const Rivel::AbstractScalarField* material = volume->m_materials[size_t(i)];
        const std::string name = "material_" + std::to_string(i) + ".nrrd";
        const vec3 size = material->bounds().size;
        const int w = countOf(size.x), h = countOf(size.y), d = countOf(size.z);
        std::cout << "Writing file " << name << std::endl;
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.imbue(std::locale::classic());
        if (!out.is_open()) {
            std::cerr << "Problem opening " << name << " to write." << std::endl;
            continue;
        }
        out << "NRRD0004\n"
            << "# Complete NRRD file format specification at:\n"
            << "# http://teem.sourceforge.net/nrrd/format.html\n"
            << "type: float\n"
            << "dimension: 3\n"
            << "space dimension: 3\n"
            << "sizes: " << w << " " << h << " " << d << "\n"
            << "centerings: node node node\n"
            << "endian: little\n"
            << "encoding: raw\n"
            << "space origin: (0,0,0)\n"
            << "\n";
        for (int z = 0; z < d && out; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    writeLittleEndian(out, float(material->valueAt(x + 0.5, y + 0.5, z + 0.5)));
        out.close();
        if (out.fail()) std::cerr << "Problem writing " << name << ": the file is incomplete." << std::endl;
    }
}
