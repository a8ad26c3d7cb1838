// The SVG snapshot, read back with Qt's XML reader: header, polygons, colours, order, and what
// the F5 key writes and prints.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QXmlStreamReader>
#include <cmath>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include "Camera.h"
#include "MeshSvg.h"
#include "MeshViewFixtures.h"
#include "MeshWindow.h"

using namespace RivelTest;
using Rivel::vec3;

namespace {

// Corners keep the order of the points attribute, which faceOf relies on; z stays 0 because the
// drawing is flat.
struct Polygon {
    std::vector<vec3> points; // x, y in pixels
    std::string fill;
};

// Sizes stay as the raw attribute text, unit included, and polygons keep file order, which in SVG
// is painting order: a later one covers an earlier one.
struct Document {
    bool wellFormed = false;
    QString width, height, viewBox;
    std::vector<Polygon> polygons;
};

// A missing attribute gives an empty string and an unreadable number gives 0, so bad content shows
// up in the callers' comparisons, not as a failure here.
Document parse(const std::string& text) {
    Document d;
    QXmlStreamReader xml(QByteArray::fromStdString(text));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("svg")) {
            d.width = xml.attributes().value("width").toString();
            d.height = xml.attributes().value("height").toString();
            d.viewBox = xml.attributes().value("viewBox").toString();
        } else if (xml.name() == QLatin1String("polygon")) {
            Polygon p;
            // The attribute starts with a space, so without SkipEmptyParts each polygon would gain
            // a false first corner at (0, 0).
            for (const QString& pair :
                 xml.attributes().value("points").toString().split(' ', Qt::SkipEmptyParts)) {
                QStringList xy = pair.split(',');
                p.points.push_back(vec3(xy.value(0).toDouble(), xy.value(1).toDouble(), 0));
            }
            QString style = xml.attributes().value("style").toString();
            // Takes what follows "fill:" up to the next semicolon: "fill:#00aaa0;stroke:black"
            // gives "#00aaa0".
            p.fill = style.section("fill:", 1).section(';', 0, 0).toStdString();
            d.polygons.push_back(p);
        }
    }
    // The loop also ends at the first error, so only this check tells a complete document from one
    // cut short.
    d.wellFormed = !xml.hasError();
    return d;
}

// Gives lower-case "#rrggbb" without alpha, the form the fill is compared in.
std::string hex(const MeshBuffers::Rgba& c) {
    return QColor(c.r, c.g, c.b).name().toStdString();
}

// The snapshot's own projection, rebuilt here: 45 degrees vertically, near 0.1, far 500.
Mat4 snapshotMatrix(Camera& camera, int W, int H) {
    // k is 0.1 * tan(22.5 degrees), half the near plane's height. At 800 by 600, a is 1.3333 *
    // 0.0414214 = 0.0552285. H must not be 0 here.
    double k = 0.04142135623730951, a = double(float(W) / float(H)) * k;
    return multiply(frustum(-a, a, -k, k, 0.1, 500), fromFloats(camera.viewMatrix()));
}

// The faces of the mesh's list whose projected corners a polygon carries, by position.
int faceOf(const Polygon& p, const Rivel::TetMesh& mesh, const Mat4& M, int W, int H) {
    // Corners are compared in the face's own order, so the same triangle written from another
    // corner is no match. The first face that fits wins, and -1 means none did.
    for (size_t i = 0; i < mesh.faces.size(); ++i) {
        bool all = true;
        for (int j = 0; j < 3 && all; ++j) {
            vec3 s = toPixel(M, mesh.verts[size_t(mesh.faces[i]->verts[j])]->pos, W, H);
            // The projected depth is dropped, since a polygon has only x and y; 0.01 pixel allows
            // for rounding in the text.
            all = Rivel::length(vec3(s.x, s.y, 0) - p.points[size_t(j)]) < 0.01;
        }
        if (all) return int(i);
    }
    return -1;
}

} // namespace

TEST(MeshViewSvg, ProjectionForTheWindowSize) {
    float P[16];
    svgProjectionMatrix(800, 600, P);
    EXPECT_NEAR(P[0], 0.1 / (800.0 / 600.0 * 0.04142135623730951), 1e-5);
    EXPECT_NEAR(P[0], 1.81066, 1e-5);
    EXPECT_FLOAT_EQ(P[5], 2.4142137f);
    // With near 0.1 and far 500 this is -500.1 / 499.9, and P[14] below is -2 * 500 * 0.1 / 499.9.
    EXPECT_FLOAT_EQ(P[10], -1.0004001f);
    EXPECT_FLOAT_EQ(P[11], -1.0f);
    EXPECT_FLOAT_EQ(P[14], -0.20004001f);
    EXPECT_EQ(P[8], 0.0f);
    svgProjectionMatrix(800, 0, P); // a window without height
    for (float x : P) EXPECT_TRUE(std::isfinite(x));

    // The triangle with depth 7 must sort ahead of the one with depth 5, though the two values sit
    // at different corners.
    triangle a{}, b{};
    a.depth[1] = 5;
    b.depth[2] = 7;
    EXPECT_TRUE(triangle_sort(b, a));
    EXPECT_FALSE(triangle_sort(a, b));
}

// Each polygon is traced back to its mesh face through the projection rebuilt above; the face then
// supplies the expected colour and depth, neither of which can be judged from the pixel corners
// alone.
TEST(MeshViewSvg, DocumentHoldsEveryShownFaceFarthestFirst) {
    auto mesh = cube({0, 1, 2, 3, 1});
    TargetCamera camera;
    camera.setView(vec3(1, 1, 5), vec3(1, 1, 0)); // corner (1, 1, 1) at the centre of the view
    const int W = 800, H = 600;
    MeshBuffers::Options o;
    o.materialFaceFlags = {true, false, false, false}; // adds the interior face 0|1
    const std::string text = composeSvg(mesh.get(), o, camera.viewMatrix(), W, H);

    std::vector<std::string> lines = linesOf(text);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>");
    EXPECT_EQ(lines[1], "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800px\" height =\"600px\" viewBox "
                        "= \"0 0 800 600\">");
    EXPECT_EQ(lines.back(), "</svg>");
    // After two header lines each polygon takes two lines, itself and a blank one, and the closing
    // tag comes last. Twelve polygons would make 2 + 24 + 1 = 27 lines, with i running from 2 to
    // 24.
    for (size_t i = 2; i + 1 < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].rfind("<polygon points=\" ", 0), 0u) << lines[i];
        EXPECT_NE(
            lines[i].find(";stroke-linejoin:round;stroke-opacity:0.4;stroke:black;stroke-width:0.5\"/>"),
            std::string::npos);
        EXPECT_EQ(lines[i + 1], "");
    }

    Document d = parse(text);
    ASSERT_TRUE(d.wellFormed);
    EXPECT_EQ(d.width, "800px");
    EXPECT_EQ(d.height, "600px");
    EXPECT_EQ(d.viewBox, "0 0 800 600");
    EXPECT_EQ(int(d.polygons.size()), MeshBuffers::buildOutputFaces(*mesh, o).vertexCount() / 3);

    const Mat4 M = snapshotMatrix(camera, W, H);
    double lastDepth = 1e30;
    bool sawCentre = false, sawInterface = false;
    for (const Polygon& p : d.polygons) {
        ASSERT_EQ(p.points.size(), 3u);
        int f = faceOf(p, *mesh, M, W, H);
        // Must stop the test on failure, because f is the index used next.
        ASSERT_GE(f, 0) << "a polygon that is no face of the mesh";
        const Rivel::Face& face = *mesh->faces[size_t(f)];
        EXPECT_EQ(p.fill, hex(MeshBuffers::outputFaceColor(*mesh, face, false)));
        double depth = 0;
        for (int j = 0; j < 3; ++j)
            depth = std::max(depth, toPixel(M, mesh->verts[size_t(face.verts[j])]->pos, W, H).z);
        // The depth of a face is that of its farthest corner. Neighbours sharing that corner tie,
        // so equal depths may follow each other, with a little slack for rounding.
        EXPECT_LE(depth, lastDepth + 1e-6); // farthest first
        lastDepth = depth;
        // Exact comparison works because the corner lies on the viewing axis and lands on 800 / 2,
        // 600 / 2.
        for (const vec3& q : p.points) sawCentre |= q.x == 400 && q.y == 300;
        sawInterface |= p.fill == "#00aaa0"; // materials 0 and 1 meeting
    }
    EXPECT_TRUE(sawCentre);
    EXPECT_TRUE(sawInterface);

    // A decimal comma in the global locale changes nothing in the file.
    {
        // A decimal comma would also be taken for the separator between x and y.
        CommaLocale comma;
        EXPECT_EQ(composeSvg(mesh.get(), o, camera.viewMatrix(), W, H), text);
    }
}

TEST(MeshViewSvg, ClippingPicksTheFinishedViewsFacesAndCornersBehindTheEyeAreLeftOut) {
    auto mesh = cube({0, 1, 2, 1, 1});
    TargetCamera camera;
    camera.setView(vec3(3, 2.5, 4), vec3(0.5, 0.5, 0.5));
    MeshBuffers::Options o;
    o.clippingOn = true;
    // The oblique plane x - y - z = 0.5.
    o.clipPlane[0] = 1, o.clipPlane[1] = -1, o.clipPlane[2] = -1, o.clipPlane[3] = 0.5f;
    o.showSurfacesOnly = true;
    o.colorByQuality = true; // plays no part in the snapshot
    Document d = parse(composeSvg(mesh.get(), o, camera.viewMatrix(), 640, 480));
    EXPECT_EQ(int(d.polygons.size()), MeshBuffers::buildOutputFaces(*mesh, o).vertexCount() / 3);
    for (const Polygon& p : d.polygons) EXPECT_NE(p.fill, "#000000");

    // From inside the cube, looking up +z: only faces with every corner in front of the eye.
    camera.setView(vec3(0.5, 0.5, 0.2), vec3(0.5, 0.5, 2));
    const std::string inside = composeSvg(mesh.get(), MeshBuffers::Options(), camera.viewMatrix(), 640, 480);
    d = parse(inside);
    ASSERT_TRUE(d.wellFormed);
    EXPECT_EQ(inside.find("nan"), std::string::npos);
    EXPECT_EQ(inside.find("inf"), std::string::npos);
    const Mat4 M = snapshotMatrix(camera, 640, 480);
    int inFront = 0;
    for (const Rivel::Face* f : mesh->faces) {
        // A negative index means no tet on that side, so exactly one tet marks an outer face, the
        // only kind drawn with default options.
        if ((f->tets[0] >= 0) + (f->tets[1] >= 0) != 1) continue;
        bool all = true;
        // One corner behind the eye drops the whole face; nothing is cut at the near plane.
        for (int j = 0; j < 3; ++j) all &= toPixel(M, mesh->verts[size_t(f->verts[j])]->pos, 640, 480).z > 0;
        inFront += all;
    }
    EXPECT_GT(inFront, 0);
    // The cube has 12 outer triangles, two per side. Some must be dropped and some kept, or the
    // count below would prove little.
    EXPECT_LT(inFront, 12);
    EXPECT_EQ(int(d.polygons.size()), inFront);

    // A window without height: no division by zero reaches the file.
    const std::string flat = composeSvg(mesh.get(), MeshBuffers::Options(), camera.viewMatrix(), 640, 0);
    EXPECT_TRUE(parse(flat).wellFormed);
    EXPECT_EQ(flat.find("nan"), std::string::npos);
    EXPECT_EQ(flat.find("inf"), std::string::npos);

    // Without a mesh: the empty drawing.
    EXPECT_TRUE(parse(composeSvg(nullptr, o, camera.viewMatrix(), 10, 10)).polygons.empty());
}

TEST(MeshViewSvg, F5WritesTheScreenshotThroughTheCameraAlone) {
    auto mesh = cube({0, 1, 2, 3, 1});
    auto window = std::make_unique<MeshWindow>(nullptr);
    window->resize(400, 300);
    capture([&] { window->setMesh(mesh.get()); });
    // The trackball's turn is the screen's alone: the snapshot does not follow it.
    auto* ball = dynamic_cast<TrackballCamera*>(window->m_camera);
    ASSERT_NE(ball, nullptr);
    // The bounds come first, because reset frames the box set last.
    ball->setTargetBounds(mesh->bounds);
    ball->reset();

    auto out = capture([&] { QTest::keyClick(window.get(), Qt::Key_F5); });
    std::vector<std::string> lines = linesOf(out.out);
    // A heading and four matrix rows, twice, then the saving message: 5 + 5 + 1 = 11.
    ASSERT_EQ(lines.size(), 11u) << out.out;
    EXPECT_EQ(lines[0], "Computed Projection Matrix:");
    EXPECT_EQ(lines[5], "Computed ModelView Matrix:");
    EXPECT_EQ(lines[10], "saving SVG file: screenshot.svg");
    EXPECT_EQ(out.err, "");
    const std::string first = readFile("screenshot.svg");
    Document d = parse(first);
    ASSERT_TRUE(d.wellFormed);
    EXPECT_EQ(d.width, "400px");
    EXPECT_EQ(d.polygons.size(), 12u);

    // Without a ball size the drag would turn nothing.
    ball->setBallSize(400, 300);
    ball->rotateBetween(QVector2D(200, 150), QVector2D(260, 120));
    // Guards the comparison below, which an unturned ball would pass trivially.
    ASSERT_NE(ball->rot(), QQuaternion());
    capture([&] { window->dumpSVGImage("screenshot"); });
    EXPECT_EQ(readFile("screenshot.svg"), first);

    // A file that cannot be written is reported.
    ASSERT_EQ(mkdir("blocked.svg", 0755), 0);
    out = capture([&] { window->dumpSVGImage("blocked"); });
    EXPECT_EQ(out.err, "Could not write SVG file: blocked.svg\n");
    out = capture([&] { window->dumpSVGImage("no/such/dir/screenshot"); });
    EXPECT_EQ(out.err, "Could not write SVG file: no/such/dir/screenshot.svg\n");

    // A window without a mesh ignores the key.
    auto empty = std::make_unique<MeshWindow>(nullptr);
    // Removes the file written earlier, so that the empty read below shows the key wrote nothing.
    std::remove("screenshot.svg");
    out = capture([&] { QTest::keyClick(empty.get(), Qt::Key_F5); });
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(readFile("screenshot.svg"), "");
}
