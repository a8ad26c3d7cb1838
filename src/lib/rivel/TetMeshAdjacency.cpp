#include <algorithm>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <sstream>

#include "TetMesh.h"

namespace Rivel {

namespace {

// The three corners of face l as a Face record lists them.
inline void faceCorners(const Tet* t, int l, Vertex*& a, Vertex*& b, Vertex*& c) {
    a = t->verts[faceCorner(l, 0)];
    b = t->verts[faceCorner(l, 1)];
    c = t->verts[faceCorner(l, 2)];
}

inline bool isCorner(const Vertex* v, const Vertex* a, const Vertex* b, const Vertex* c) {
    return v == a || v == b || v == c;
}

// The corner indices of face l, sorted ascending: two tet faces with the same key are one triangle.
struct FaceKey {
    int k[3];
    bool operator<(const FaceKey& o) const {
        if (k[0] != o.k[0]) return k[0] < o.k[0];
        if (k[1] != o.k[1]) return k[1] < o.k[1];
        return k[2] < o.k[2];
    }
    bool operator==(const FaceKey& o) const { return k[0] == o.k[0] && k[1] == o.k[1] && k[2] == o.k[2]; }
};

FaceKey faceKey(const Tet* t, int l) {
    FaceKey f{{t->verts[faceCorner(l, 0)]->index, t->verts[faceCorner(l, 1)]->index,
               t->verts[faceCorner(l, 2)]->index}};
    if (f.k[0] > f.k[1]) std::swap(f.k[0], f.k[1]);
    if (f.k[1] > f.k[2]) std::swap(f.k[1], f.k[2]);
    if (f.k[0] > f.k[1]) std::swap(f.k[0], f.k[1]);
    return f;
}

int rootOrder(const Vertex* v) { return v->root()->order; }

} // namespace

bool TetMesh::isValid() {
    // A tet face counts by the number of tet faces that share its key; sorting the keys puts those
    // side by side, so each run of equal keys is one triangle.
    std::vector<FaceKey> keys;
    keys.reserve(4 * tets.size());
    for (Tet* t : tets)
        for (int l = 0; l < 4; ++l) keys.push_back(faceKey(t, l));
    std::sort(keys.begin(), keys.end());
    size_t one = 0, two = 0, more = 0;
    for (size_t i = 0; i < keys.size();) {
        size_t j = i + 1;
        while (j < keys.size() && keys[j] == keys[i]) ++j;
        size_t run = j - i;
        if (run == 1)
            one += run;
        else if (run == 2)
            two += run;
        else
            more += run;
        i = j;
    }
    std::cout << "Faces with 1 adjacent tet  : " << one << std::endl;
    std::cout << "Faces with 2 adjacent tets : " << two << std::endl;
    std::cout << "Faces with 3+ adjacent tets: " << more << std::endl;
    // A mesh is oriented alike throughout, every tet positive (as the mesher makes them) or every
    // tet negative; a flat tet, or one turned against the rest, is no valid mesh either.
    size_t positive = 0, negative = 0, flat = 0;
    for (const Tet* t : tets) {
        const double v = t->volume();
        if (v > 0)
            ++positive;
        else if (v < 0)
            ++negative;
        else
            ++flat;
    }
    const size_t misoriented = flat + std::min(positive, negative);
    if (misoriented > 0) std::cout << "Flat or inverted tets      : " << misoriented << std::endl;
    if (more == 0 && misoriented == 0) {
        std::cout << "TetMesh IS VALID!" << std::endl;
        return true;
    }
    return false;
}

void TetMesh::exitOnOverwrite(Tet* t1, Tet* t2, Tet* t3) {
    std::cout << "overwriting a tet!! Aborting." << std::endl;
    std::cout << "The three tets that share this face are: " << std::endl;
    auto describe = [](const char* label, Tet* t, const char* afterAddress, const char* afterVerts) {
        std::cout << label << " (" << static_cast<const void*>(t) << afterAddress << "v1(" << rootOrder(t->verts[0])
                  << "), v2(" << rootOrder(t->verts[1]) << "), v3(" << rootOrder(t->verts[2]) << "), v4("
                  << rootOrder(t->verts[3]) << afterVerts << " parent = " << t->parent << std::endl;
    };
    describe("Tet1", t1, "): {", ")} ");
    describe("Tet2", t2, "): {", ")}");
    describe("Tet3", t3, "): ", ")}");
    // Three tets on one face is a broken mesh, not a success.
    std::exit(1);
}

void TetMesh::exitOnBadSharedFace(Tet* t1, Tet* t2) {
    auto vertsOf = [](Tet* t) {
        std::ostringstream s;
        s << "[" << t->verts[0]->index << ", " << t->verts[1]->index << ", " << t->verts[2]->index << ", "
          << t->verts[3]->index << "]";
        return s.str();
    };
    auto neighboursOf = [](Tet* t) {
        std::ostringstream s;
        s << "[";
        for (int i = 0; i < 4; ++i) s << (i ? ", " : "") << (t->tets[i] ? t->tets[i]->index : -1);
        s << "]";
        return s.str();
    };
    std::cout << "BAD SHARED FACE" << std::endl;
    std::cout << "t1 = " << t1->index << std::endl;
    std::cout << "t2 = " << t2->index << std::endl;
    std::cout << "t1 verts: " << vertsOf(t1) << std::endl;
    std::cout << "t2 verts: " << vertsOf(t2) << std::endl;
    std::cout << "tets around t1: " << neighboursOf(t1) << std::endl;
    std::cout << "tets around t2: " << neighboursOf(t2) << std::endl;
    std::cout << std::endl;
    std::exit(1);
}

void TetMesh::constructFaces() {
    for (Face* f : faces) delete f;
    faces.clear();
    for (Tet* t : tets)
        for (int i = 0; i < 4; ++i) {
            t->tets[i] = nullptr;
            t->faces[i] = nullptr;
        }

    isValid();

    // First pass: neighbours and the number of distinct faces.
    size_t count = 0;
    for (Tet* t : tets) {
        for (int l = 0; l < 4; ++l) {
            if (t->tets[l]) continue;
            Vertex *a, *b, *c;
            faceCorners(t, l, a, b, c);
            if (a == b || b == c || c == a) {
                std::cout << "Degenerate Tet found while building adjacency. Terminating." << std::endl;
                std::exit(-7);
            }
            for (Tet* s : a->tets) {
                if (!s) {
                    std::cout << "PROBLEM! NULL TET" << std::endl;
                    continue;
                }
                if (s == t) continue;
                int e = 0;
                for (Vertex* v : s->verts)
                    if (isCorner(v, a, b, c)) ++e;
                if (e == 4) {
                    std::cout << "HUGE PROBLEM building adjacency. Two tets share all four faces!!" << std::endl;
                    std::exit(9);
                }
                if (e == 3) {
                    t->tets[l] = s;
                    int f = 0;
                    while (f < 4 && isCorner(s->verts[f], a, b, c)) ++f;
                    if (!s->tets[f]) {
                        s->tets[f] = t;
                    } else if (s->tets[f] == t) {
                        std::cout << "ALREADY SET! We're Actually SAFE" << std::endl;
                        s->tets[f] = t;
                    } else {
                        exitOnOverwrite(t, s, s->tets[f]);
                    }
                    break;
                }
            }
            ++count;
        }
    }

    // Second pass: one Face record per distinct face.
    faces.assign(count, nullptr);
    size_t made = 0;
    bool done = count == 0;
    for (size_t ti = 0; ti < tets.size() && !done; ++ti) {
        Tet* t = tets[ti];
        for (int k = 0; k < 4; ++k) {
            if (made >= count) {
                std::cout << "PROBLEM with Face Adjacency Construction" << std::endl;
                std::exit(8);
            }
            Tet* n = t->tets[k];
            if (!n || !t->faces[k]) {
                Face* f = new Face();
                f->tets[0] = t->index;
                f->faceIndex[0] = k;
                for (int j = 0; j < 3; ++j) f->verts[j] = t->verts[faceCorner(k, j)]->index;
                if (n) {
                    int m = 3;
                    while (m >= 0 && n->tets[m] != t) --m;
                    if (m < 0) {
                        delete f;
                        exitOnBadSharedFace(t, n);
                    }
                    f->tets[1] = n->index;
                    f->faceIndex[1] = m;
                    n->faces[m] = f;
                }
                faces[made++] = f;
                t->faces[k] = f;
            }
            if (made == count) {
                done = true;
                break;
            }
        }
    }
    if (made != count) {
        std::cout << "WARNING: face_count(" << made << ") differs from nFaces(" << count << ")" << std::endl;
        // Only real records stay in the list.
        faces.resize(made);
    }

    // Normals pointing away from the first tet.
    for (Face* f : faces) {
        const vec3& P0 = verts[f->verts[0]]->rootPos();
        const vec3& P1 = verts[f->verts[1]]->rootPos();
        const vec3& P2 = verts[f->verts[2]]->rootPos();
        f->normal = normalize(cross(P1 - P0, P2 - P0));
        vec3 centroid = 0.3333333333333333 * ((P0 + P1) + P2);
        const vec3& q = tets[f->tets[0]]->verts[f->faceIndex[0]]->rootPos();
        if (dot(q - centroid, f->normal) > 0) f->normal = -1 * f->normal;
    }
}

void TetMesh::releaseIncidences() {
    // Interface points made on this build link into it (conformedEdge, conformedFace,
    // closestGeometry), so such a build is kept; any other is freed now.
    const bool linked = interfacePoints.size() > m_interfacePointsAtBuild;
    if (linked) {
        if (halfFaces) m_keptHalfFaces.push_back(halfFaces);
        for (auto& entry : halfEdges) m_keptHalfEdges.push_back(entry.second);
    } else {
        delete[] halfFaces;
        for (auto& entry : halfEdges) delete entry.second;
    }
    halfFaces = nullptr;
    halfEdges.clear();
}

HalfEdge* TetMesh::halfEdgeForVerts(Vertex* from, Vertex* to) {
    auto key = std::make_pair(from->index, to->index);
    auto it = halfEdges.find(key);
    if (it != halfEdges.end()) return it->second;
    HalfEdge* e = new HalfEdge();
    halfEdges.emplace(key, e);
    return e;
}

void TetMesh::constructBottomUpIncidences(bool verbose) {
    if (verbose) std::cout << "constructing bottom up incidences" << std::endl;

    // Silent neighbour pass for slots that constructFaces left empty.
    for (Tet* t : tets) {
        for (int l = 0; l < 4; ++l) {
            if (t->tets[l]) continue;
            Vertex *a, *b, *c;
            faceCorners(t, l, a, b, c);
            for (Tet* s : a->tets) {
                if (!s || s == t) continue;
                int e = 0;
                for (Vertex* v : s->verts)
                    if (v == b || v == c) ++e;
                if (e != 2) continue;
                t->tets[l] = s;
                int m = 3;
                while (m > 0 && isCorner(s->verts[m], a, b, c)) --m;
                s->tets[m] = t;
                break;
            }
        }
    }

    if (halfFaces) std::cout << "freeing existing halfFaces to recompute them" << std::endl;
    releaseIncidences();
    m_halfFaceCount = 4 * tets.size();
    halfFaces = new HalfFace[m_halfFaceCount == 0 ? 1 : m_halfFaceCount];
    m_interfacePointsAtBuild = interfacePoints.size();
    for (Vertex* v : verts)
        if (v) v->halfEdges.clear();

    if (tets.empty()) return;

    // During the walk every half-edge is created together with its mate, so a half-edge exists
    // exactly when its source lists it. The look-up goes through a compact table of (destination
    // index, half-edge) per source index, which keeps the scan in one cache line; the map is filled
    // in key order once the walk is done.
    std::vector<std::vector<std::pair<int, HalfEdge*>>> outgoing(verts.size());
    auto halfEdgeFrom = [&outgoing](Vertex* from, Vertex* to) -> HalfEdge* {
        for (const auto& entry : outgoing[size_t(from->index)])
            if (entry.first == to->index) return entry.second;
        return nullptr;
    };
    // A tet is walked once, at its first turn in the queue. The flags sit in one compact array: a
    // look into the half-face array for every turn was a cache miss each time. A neighbour already
    // walked is not queued again; that changes nothing in the order of the others.
    std::deque<Tet*> queue;
    std::vector<char> walked(tets.size(), 0);
    queue.push_back(tets[0]);
    while (!queue.empty()) {
        Tet* t = queue.front();
        queue.pop_front();
        if (walked[size_t(t->index)]) continue;
        walked[size_t(t->index)] = 1;
        for (int i = 0; i < 4; ++i) {
            HalfFace* hf = halfFaceOf(t, i);
            Vertex* L[3] = {t->verts[VERT_FACE_LIST[i][0]], t->verts[VERT_FACE_LIST[i][1]],
                            t->verts[VERT_FACE_LIST[i][2]]};
            for (int j = 0; j < 3; ++j) {
                Vertex* from = L[j];
                Vertex* to = L[(j + 1) % 3];
                HalfEdge* e = halfEdgeFrom(from, to);
                if (!e) {
                    e = new HalfEdge();
                    HalfEdge* r = new HalfEdge();
                    e->vertex = to;
                    from->halfEdges.push_back(e);
                    outgoing[size_t(from->index)].push_back({to->index, e});
                    r->vertex = from;
                    to->halfEdges.push_back(r);
                    outgoing[size_t(to->index)].push_back({from->index, r});
                    e->mate = r;
                    r->mate = e;
                }
                hf->halfEdges[j] = e;
                e->halfFaces.push_back(hf);
            }
            if (Tet* n = t->tets[i]) {
                for (int c = 0; c < 4; ++c)
                    if (!isCorner(n->verts[c], L[0], L[1], L[2])) {
                        hf->mate = halfFaceOf(n, c);
                        break;
                    }
            }
        }
        for (Tet* n : t->tets)
            if (n && !walked[size_t(n->index)]) queue.push_back(n);
    }

    for (size_t from = 0; from < outgoing.size(); ++from) {
        auto& list = outgoing[from];
        std::sort(list.begin(), list.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : list)
            halfEdges.emplace_hint(halfEdges.end(), std::make_pair(int(from), entry.first), entry.second);
        std::vector<std::pair<int, HalfEdge*>>().swap(list);
    }

    for (size_t f = 0; f < m_halfFaceCount; ++f)
        if (!halfFaces[f].halfEdges[0]) std::cerr << "Found disconnected face! f=" << f << std::endl;
}

} // namespace Rivel
