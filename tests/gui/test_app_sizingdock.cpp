// The sizing-field dock: its list follows the registered volumes, Compute hands the creator the
// dock's settings (the field it attaches and registers is, sample for sample, the one the creator
// makes when called directly), and a setting or a list that the creator or the data refuse leaves
// everything as it was.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "ScalarField.h"
#include "SizingFieldCreator.h"
#include "SizingFieldWidget.h"

using namespace RivelTest;
using AppTest::AppFixture;
using AppTest::contains;
using AppTest::settle;

namespace {

// A float grid of n^3 samples, 1 inside the ball around (5.6, 6.3, 5.9) of radius 3.5 (off the
// sample corners, so that the creator finds its medial axis) and 0 outside, or the reverse.
Rivel::ScalarField<float>* ballGrid(bool inside, const char* name) {
    const int n = 12;
    float* samples = new float[size_t(n * n * n)];
    size_t i = 0;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = x + 0.5 - 5.6, dy = y + 0.5 - 6.3, dz = z + 0.5 - 5.9;
                samples[i++] = (dx * dx + dy * dy + dz * dz < 3.5 * 3.5) == inside ? 1.0f : 0.0f;
            }
    auto* f = new Rivel::ScalarField<float>(samples, n, n, n);
    f->name = name;
    return f;
}

// A registered volume of the ball and its outside.
Rivel::Volume* twoMaterials(DataManager* data, const char* name) {
    Rivel::ScalarField<float>* in = ballGrid(true, "in");
    Rivel::ScalarField<float>* out = ballGrid(false, "out");
    data->addField(in);
    data->addField(out);
    auto* v = new Rivel::Volume({in, out}, 0, 0, 0);
    v->setName(name);
    data->addVolume(v);
    return v;
}

// Same box, scale and samples.
void expectSameGrid(const Rivel::ScalarField<float>* a, const Rivel::ScalarField<float>* b) {
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->dataBounds().size, b->dataBounds().size);
    EXPECT_EQ(a->bounds().origin, b->bounds().origin);
    EXPECT_EQ(a->bounds().size, b->bounds().size);
    EXPECT_EQ(a->scale(), b->scale());
    const Rivel::vec3 n = a->dataBounds().size;
    const size_t count = size_t(n.x) * size_t(n.y) * size_t(n.z);
    ASSERT_GT(count, 0u);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(a->data()[i], b->data()[i]) << "sample " << i;
}

class SizingDock : public AppFixture {
protected:
    SizingFieldWidget* dock() const { return window->m_sizingFieldDock; }
    template <typename W> W* child(const char* name) const { return dock()->findChild<W*>(name); }
    QComboBox* volumes() const { return child<QComboBox>("volumeBox"); }
    QPushButton* compute() const { return child<QPushButton>("computeSizingFieldButton"); }
    std::string listed() const {
        std::string names;
        for (int i = 0; i < volumes()->count(); ++i) names += volumes()->itemText(i).toStdString() + ";";
        return names;
    }
    Captured clickCompute() {
        return capture([&] {
            QTest::mouseClick(compute(), Qt::LeftButton);
            settle();
        });
    }
};

} // namespace

TEST_F(SizingDock, TheListFollowsTheRegisteredVolumes) {
    EXPECT_EQ(volumes()->count(), 0);
    EXPECT_FALSE(compute()->isEnabled());
    Rivel::Volume* first = nullptr;
    Captured out = capture([&] { first = twoMaterials(data(), "First"); });
    EXPECT_TRUE(contains(out.out, "volume index = 0\n")) << out.out;
    EXPECT_EQ(listed(), "First;");
    EXPECT_EQ(dock()->selectedVolume(), first);
    EXPECT_TRUE(compute()->isEnabled());

    Rivel::Volume* second = nullptr;
    capture([&] { second = twoMaterials(data(), "Second"); });
    EXPECT_EQ(listed(), "First;Second;");
    capture([&] { volumes()->setCurrentIndex(1); });
    EXPECT_EQ(dock()->selectedVolume(), second);
    // Every change of the volume list chooses the first volume again.
    capture([&] { data()->removeVolume(first); });
    EXPECT_EQ(listed(), "Second;");
    EXPECT_EQ(dock()->selectedVolume(), second);
    capture([&] { data()->removeVolume(second); });
    EXPECT_EQ(volumes()->count(), 0);
    EXPECT_EQ(dock()->selectedVolume(), nullptr);
    EXPECT_FALSE(compute()->isEnabled());
}

TEST_F(SizingDock, ComputeHandsTheCreatorTheDocksSettings) {
    Rivel::Volume* volume = nullptr;
    capture([&] { volume = twoMaterials(data(), "Volume"); });
    struct Case {
        const char* what;
        double factor, lipschitz, scale;
        int padding;
        const char* surface;
        // What the creator must receive.
        float speed, sampleFactor, sizingFactor;
        bool adaptive;
    };
    const Case cases[] = {
        {"defaults", 1, 0.2, 2, 0, "Adaptive", 5, 2, 1, true},
        {"constant surface", 1, 0.2, 2, 0, "Constant", 5, 2, 1, false},
        {"every setting its own", 1.5, 0.25, 1, 2, "Adaptive", 4, 1, 1.5f, true},
    };
    size_t registered = data()->fields().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        child<QDoubleSpinBox>("factorSpinBox")->setValue(c.factor);
        child<QDoubleSpinBox>("lipschitzSpinBox")->setValue(c.lipschitz);
        child<QDoubleSpinBox>("scaleSpinBox")->setValue(c.scale);
        child<QSpinBox>("paddingSpinBox")->setValue(c.padding);
        child<QComboBox>("surfaceComboBox")->setCurrentText(c.surface);
        Captured out = clickCompute();
        EXPECT_TRUE(contains(out.out, "Computing Sizing Field...")) << out.out;
        EXPECT_TRUE(contains(out.out, "done!\n")) << out.out;
        // Attached and registered, under the volume's name; the one before stays registered.
        auto* attached = dynamic_cast<Rivel::ScalarField<float>*>(volume->getSizingField());
        ASSERT_TRUE(attached);
        ASSERT_EQ(data()->fields().size(), ++registered);
        EXPECT_EQ(data()->fields().back(), attached);
        EXPECT_EQ(attached->name, "Volume-computed-sizing-field");

        Rivel::ScalarField<float>* direct = nullptr;
        capture([&] {
            direct = Rivel::SizingFieldCreator::createSizingFieldFromVolume(
                volume, c.speed, c.sampleFactor, c.sizingFactor, c.padding, c.adaptive);
        });
        expectSameGrid(attached, direct);
        DataManager::deleteField(direct);
    }
}

TEST_F(SizingDock, SampleScaleZeroAttachesAndRegistersNothing) {
    Rivel::Volume* volume = nullptr;
    capture([&] { volume = twoMaterials(data(), "Volume"); });
    const size_t registered = data()->fields().size();
    child<QDoubleSpinBox>("scaleSpinBox")->setValue(0);
    ASSERT_EQ(child<QDoubleSpinBox>("scaleSpinBox")->value(), 0.0);
    Captured out = clickCompute();
    EXPECT_TRUE(contains(out.out, "failed")) << out.out;
    EXPECT_FALSE(contains(out.out, "done!")) << out.out;
    EXPECT_EQ(volume->getSizingField(), nullptr);
    EXPECT_EQ(data()->fields().size(), registered);
}

TEST_F(SizingDock, ComputeLooksTheVolumeUpAgain) {
    Rivel::Volume* first = nullptr;
    Rivel::Volume* second = nullptr;
    capture([&] {
        first = twoMaterials(data(), "First");
        second = twoMaterials(data(), "Second");
    });
    capture([&] { volumes()->setCurrentIndex(1); });
    ASSERT_EQ(dock()->selectedVolume(), second);
    // The second volume goes while the dock hears nothing of it: its entry is still chosen.
    {
        const QSignalBlocker quiet(data());
        capture([&] { data()->removeVolume(second); });
    }
    ASSERT_EQ(listed(), "First;Second;");
    const size_t registered = data()->fields().size();
    Captured out = clickCompute();
    EXPECT_FALSE(contains(out.out, "done!")) << out.out;
    EXPECT_EQ(data()->fields().size(), registered);
    EXPECT_EQ(first->getSizingField(), nullptr);
    // Once the dock hears of the change, the first volume is chosen and computed.
    capture([&] {
        emit data()->dataChanged();
        emit data()->volumeListChanged();
    });
    EXPECT_EQ(listed(), "First;");
    child<QDoubleSpinBox>("scaleSpinBox")->setValue(1);
    out = clickCompute();
    EXPECT_TRUE(contains(out.out, "done!")) << out.out;
    EXPECT_TRUE(first->getSizingField());
}
