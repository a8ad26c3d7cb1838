#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <iostream>
#include <sstream>

#include "InterfacePoints.h"
#include "Parallel.h"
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
    return reportFaces(one, two, more);
}

bool TetMesh::reportFaces(size_t one, size_t two, size_t more) {
    std::cout << "Faces with 1 adjacent tet  : " << one << std::endl;
    std::cout << "Faces with 2 adjacent tets : " << two << std::endl;
    std::cout << "Faces with 3+ adjacent tets: " << more << std::endl;
    // A mesh is oriented alike throughout, every tet positive (as the mesher makes them) or every
    // tet negative; a flat tet, or one turned against the rest, is no valid mesh either.
    const Chunks chunks(0, tets.size(), resolveThreadCount(m_threadCount), 4096);
    std::vector<std::array<size_t, 3>> signs(size_t(chunks.count), std::array<size_t, 3>{0, 0, 0});
    parallelChunks(chunks, [&](size_t begin, size_t end, int c) {
        std::array<size_t, 3>& n = signs[size_t(c)];
        for (size_t i = begin; i < end; ++i) {
            const double v = tets[i]->volume();
            ++n[v > 0 ? 0 : v < 0 ? 1 : 2];
        }
    });
    size_t positive = 0, negative = 0, flat = 0;
    for (const auto& n : signs) {
        positive += n[0];
        negative += n[1];
        flat += n[2];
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

void TetMesh::releaseFaces() {
    const Face* first = m_facePool.get();
    for (Face* f : faces)
        if (!(first && f >= first && f < first + m_facePoolSize)) delete f; // added by a caller
    faces.clear();
    m_facePool.reset();
    m_facePoolSize = 0;
}

bool TetMesh::countFacesQuietly(size_t& count, size_t& boundarySlots) {
    // On a mesh whose tets have four distinct vertices, each at its index in `verts`, a face key
    // names the same triangle as its corners do. There every tet face finds, among the tets of its
    // first corner, the one other tet that shares it, and that tet finds it back; a face of three or
    // more tets, or anything else the checking pass reports, fails one of these tests. So the
    // neighbours are looked up in parallel, and a clean result gives isValid's counts without a sort
    // of all keys.
    const Chunks chunks(0, tets.size(), resolveThreadCount(m_threadCount), 1024);
    std::vector<char> clean(size_t(chunks.count), 1);
    std::vector<size_t> boundary(size_t(chunks.count), 0);
    auto vertexAtIndex = [this](const Vertex* v) {
        return v && v->index >= 0 && size_t(v->index) < verts.size() && verts[size_t(v->index)] == v;
    };
    parallelChunks(chunks, [&](size_t begin, size_t end, int chunk) {
        for (size_t ti = begin; ti < end && clean[size_t(chunk)]; ++ti) {
            Tet* t = tets[ti];
            for (int i = 0; i < 4; ++i) {
                if (!vertexAtIndex(t->verts[i])) clean[size_t(chunk)] = 0;
                for (int j = 0; j < i; ++j)
                    if (t->verts[j] == t->verts[i]) clean[size_t(chunk)] = 0;
            }
            if (!clean[size_t(chunk)]) break;
            for (int l = 0; l < 4; ++l) {
                Vertex *a, *b, *c;
                faceCorners(t, l, a, b, c);
                // Every tet of the face is in each corner's list: the shortest is scanned.
                const std::vector<Tet*>* around = &a->tets;
                if (b->tets.size() < around->size()) around = &b->tets;
                if (c->tets.size() < around->size()) around = &c->tets;
                Tet* found = nullptr;
                for (Tet* s : *around) {
                    if (!s) {
                        clean[size_t(chunk)] = 0;
                        break;
                    }
                    if (s == t) continue;
                    int e = 0;
                    for (Vertex* v : s->verts)
                        if (isCorner(v, a, b, c)) ++e;
                    if (e == 4 || (e == 3 && found)) clean[size_t(chunk)] = 0;
                    if (e == 3) found = s;
                }
                t->tets[l] = found;
                if (!found) ++boundary[size_t(chunk)];
            }
        }
    });
    bool allClean = std::all_of(clean.begin(), clean.end(), [](char c) { return c != 0; });
    if (allClean) {
        parallelChunks(chunks, [&](size_t begin, size_t end, int chunk) {
            for (size_t ti = begin; ti < end; ++ti) {
                Tet* t = tets[ti];
                for (int l = 0; l < 4; ++l) {
                    Tet* s = t->tets[l];
                    if (!s) continue;
                    Vertex *a, *b, *c;
                    faceCorners(t, l, a, b, c);
                    int f = 0;
                    while (f < 4 && isCorner(s->verts[f], a, b, c)) ++f;
                    if (f == 4 || s->tets[f] != t) clean[size_t(chunk)] = 0;
                }
            }
        });
        allClean = std::all_of(clean.begin(), clean.end(), [](char c) { return c != 0; });
    }
    if (!allClean) {
        for (Tet* t : tets)
            for (Tet*& n : t->tets) n = nullptr;
        return false;
    }
    boundarySlots = 0;
    for (size_t n : boundary) boundarySlots += n;
    count = boundarySlots + (4 * tets.size() - boundarySlots) / 2;
    return true;
}

void TetMesh::makeFaceRecordsInParallel() {
    // Tet t makes the record of face k when it has no neighbour there or comes before it in the
    // list; its records follow those of the tets before it.
    const Chunks chunks(0, tets.size(), resolveThreadCount(m_threadCount), 1024);
    auto makes = [](const Tet* t, int k) { return !t->tets[k] || t->tets[k]->index > t->index; };
    std::vector<size_t> first(size_t(chunks.count) + 1, 0);
    parallelChunks(chunks, [&](size_t begin, size_t end, int chunk) {
        size_t n = 0;
        for (size_t ti = begin; ti < end; ++ti)
            for (int k = 0; k < 4; ++k) n += makes(tets[ti], k) ? 1 : 0;
        first[size_t(chunk) + 1] = n;
    });
    for (size_t c = 1; c < first.size(); ++c) first[c] += first[c - 1];
    parallelChunks(chunks, [&](size_t begin, size_t end, int chunk) {
        size_t made = first[size_t(chunk)];
        for (size_t ti = begin; ti < end; ++ti) {
            Tet* t = tets[ti];
            for (int k = 0; k < 4; ++k) {
                if (!makes(t, k)) continue;
                Face* f = &m_facePool[made];
                f->tets[0] = t->index;
                f->faceIndex[0] = k;
                for (int j = 0; j < 3; ++j) f->verts[j] = t->verts[faceCorner(k, j)]->index;
                if (Tet* n = t->tets[k]) {
                    int m = 3;
                    while (m >= 0 && n->tets[m] != t) --m;
                    f->tets[1] = n->index;
                    f->faceIndex[1] = m;
                    n->faces[m] = f;
                }
                faces[made++] = f;
                t->faces[k] = f;
            }
        }
    });
}

void TetMesh::constructFaces() {
    releaseFaces();
    for (Tet* t : tets)
        for (int i = 0; i < 4; ++i) {
            t->tets[i] = nullptr;
            t->faces[i] = nullptr;
        }

    // First pass: neighbours and the number of distinct faces. A mesh that the quiet pass does not
    // take goes through the full report and the checking pass, which says what is wrong with it.
    size_t count = 0, boundarySlots = 0;
    const bool quiet = countFacesQuietly(count, boundarySlots);
    if (quiet) {
        reportFaces(boundarySlots, 4 * tets.size() - boundarySlots, 0);
    } else {
        isValid();
        count = 0;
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
    }

    // Second pass: one Face record per distinct face, all in one array.
    faces.assign(count, nullptr);
    m_facePool.reset(new Face[count]);
    m_facePoolSize = count;
    size_t made = 0;
    bool done = count == 0;
    if (quiet && tetsAtTheirIndex()) {
        makeFaceRecordsInParallel();
        made = count;
        done = true;
    }
    for (size_t ti = 0; ti < tets.size() && !done; ++ti) {
        Tet* t = tets[ti];
        for (int k = 0; k < 4; ++k) {
            if (made >= count) {
                std::cout << "PROBLEM with Face Adjacency Construction" << std::endl;
                std::exit(8);
            }
            Tet* n = t->tets[k];
            if (!n || !t->faces[k]) {
                Face* f = &m_facePool[made];
                f->tets[0] = t->index;
                f->faceIndex[0] = k;
                for (int j = 0; j < 3; ++j) f->verts[j] = t->verts[faceCorner(k, j)]->index;
                if (n) {
                    int m = 3;
                    while (m >= 0 && n->tets[m] != t) --m;
                    if (m < 0) exitOnBadSharedFace(t, n);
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
    parallelFor(0, faces.size(), resolveThreadCount(m_threadCount), [this](size_t i) {
        Face* f = faces[i];
        const vec3& P0 = verts[f->verts[0]]->rootPos();
        const vec3& P1 = verts[f->verts[1]]->rootPos();
        const vec3& P2 = verts[f->verts[2]]->rootPos();
        f->normal = normalize(cross(P1 - P0, P2 - P0));
        vec3 centroid = 0.3333333333333333 * ((P0 + P1) + P2);
        const vec3& q = tets[f->tets[0]]->verts[f->faceIndex[0]]->rootPos();
        if (dot(q - centroid, f->normal) > 0) f->normal = -1 * f->normal;
    }, 4096);
}

bool TetMesh::tetsAtTheirIndex() const {
    for (size_t i = 0; i < tets.size(); ++i)
        if (size_t(tets[i]->index) != i) return false;
    return true;
}

HalfEdge* HalfEdgeTable::find(const Key& key) const {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& e, const Key& k) { return e.first < k; });
    return it != m_entries.end() && it->first == key ? it->second : nullptr;
}

HalfEdge* HalfEdgeTable::at(const Key& key) const {
    HalfEdge* e = find(key);
    if (!e) throw std::out_of_range("HalfEdgeTable::at");
    return e;
}

void HalfEdgeTable::insert(const Key& key, HalfEdge* e) {
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), key,
                               [](const Entry& x, const Key& k) { return x.first < k; });
    m_entries.insert(it, Entry(key, e));
}

namespace {
// The block's header takes the first half-edge slots it covers.
constexpr size_t HEADER_SLOTS = (sizeof(HalfFaceListBase) + sizeof(HalfEdge) - 1) / sizeof(HalfEdge);
// Blocks are freed without running destructors.
static_assert(std::is_trivially_destructible<HalfEdge>::value, "half-edges own nothing");
} // namespace

const size_t TetMesh::IncidenceStore::BLOCK = HalfFaceListBase::BLOCK_BYTES / sizeof(HalfEdge) - HEADER_SLOTS;

void TetMesh::IncidenceStore::FreeBlock::operator()(void* block) const {
    ::operator delete(block, std::align_val_t(HalfFaceListBase::BLOCK_BYTES));
}

HalfEdge* TetMesh::IncidenceStore::firstHalfEdge(void* block) {
    return reinterpret_cast<HalfEdge*>(static_cast<char*>(block) + HEADER_SLOTS * sizeof(HalfEdge));
}

HalfEdge* TetMesh::IncidenceStore::newHalfEdge() {
    if (edgeBlocks.empty() || edgesInLastBlock == BLOCK) {
        void* block;
        if (blocksLeftInGroup == 0) {
            const size_t count = std::min<size_t>(32, size_t(1) << std::min<size_t>(blockGroups.size(), 5));
            block = ::operator new(count * HalfFaceListBase::BLOCK_BYTES,
                                   std::align_val_t(HalfFaceListBase::BLOCK_BYTES));
            blockGroups.emplace_back(block);
            blocksLeftInGroup = count - 1;
        } else {
            block = static_cast<char*>(edgeBlocks.back()) + HalfFaceListBase::BLOCK_BYTES;
            --blocksLeftInGroup;
        }
        edgeBlocks.push_back(block);
        HalfFaceListBase* base = new (block) HalfFaceListBase();
        base->halfFaces = halfFaceArray.get();
        base->numbers = faceLists.get();
        edgesInLastBlock = 0;
    }
    return new (firstHalfEdge(edgeBlocks.back()) + edgesInLastBlock++) HalfEdge();
}

size_t TetMesh::IncidenceStore::halfEdgeCount() const {
    return edgeBlocks.empty() ? 0 : (edgeBlocks.size() - 1) * BLOCK + edgesInLastBlock;
}

void TetMesh::IncidenceStore::publishBase() {
    for (void* block : edgeBlocks) {
        HalfFaceListBase* base = static_cast<HalfFaceListBase*>(block);
        base->halfFaces = halfFaceArray.get();
        base->numbers = faceLists.get();
    }
}

void TetMesh::releaseIncidences() {
    // Interface points made on this build link into it (conformedEdge, conformedFace,
    // closestGeometry), so such a build is kept; any other is freed now.
    const bool linked = interfacePoints.size() > m_interfacePointsAtBuild;
    if (linked && (m_store.halfFaceArray || !m_store.edgeBlocks.empty())) m_keptStores.push_back(std::move(m_store));
    m_store = IncidenceStore();
    halfFaces = nullptr;
    halfEdges.clear();
}

HalfEdge* TetMesh::halfEdgeForVerts(Vertex* from, Vertex* to) {
    const HalfEdgeTable::Key key(from->index, to->index);
    if (HalfEdge* e = halfEdges.find(key)) return e;
    HalfEdge* e = m_store.newHalfEdge();
    halfEdges.insert(key, e);
    return e;
}

namespace {
// Directed edges by source while the walk runs: each source's first SLOTS half-edges as
// (destination index, half-face count, half-edge) in a fixed block of one array, so that a look-up
// and the count it adds to read a cache line or two; the rare source with more keeps the rest in a
// list of its own.
class OutgoingTable {
public:
    struct Entry {
        int to;
        std::uint32_t halfFaces;
        HalfEdge* edge;
    };
    static constexpr size_t SLOTS = 16;
    explicit OutgoingTable(size_t sources) : m_entries(sources * SLOTS), m_counts(sources, 0) {}
    Entry* find(int from, int to) {
        const size_t f = size_t(from);
        Entry* block = &m_entries[f * SLOTS];
        const size_t n = std::min<size_t>(m_counts[f], SLOTS);
        for (size_t i = 0; i < n; ++i)
            if (block[i].to == to) return &block[i];
        if (m_counts[f] > SLOTS)
            for (Entry& e : m_overflow.at(f))
                if (e.to == to) return &e;
        return nullptr;
    }
    Entry* insert(int from, int to, HalfEdge* edge) {
        const size_t f = size_t(from);
        Entry* e;
        if (m_counts[f] < SLOTS) {
            e = &m_entries[f * SLOTS + m_counts[f]];
        } else {
            auto& more = m_overflow[f];
            more.push_back(Entry{});
            e = &more.back();
        }
        *e = Entry{to, 0, edge};
        ++m_counts[f];
        return e;
    }
    size_t countFrom(size_t from) const { return m_counts[from]; }
    void prefetch(int from) const {
        const char* block = reinterpret_cast<const char*>(&m_entries[size_t(from) * SLOTS]);
        for (size_t line = 0; line < SLOTS * sizeof(Entry); line += 64) __builtin_prefetch(block + line);
    }
    // Every entry, source by source in index order, each source's in the order they were entered.
    template <typename Visit> void forEach(Visit visit) const {
        for (size_t f = 0; f < m_counts.size(); ++f) {
            const size_t n = std::min<size_t>(m_counts[f], SLOTS);
            for (size_t i = 0; i < n; ++i) visit(f, m_entries[f * SLOTS + i]);
            if (m_counts[f] > SLOTS)
                for (const Entry& e : m_overflow.at(f)) visit(f, e);
        }
    }

private:
    std::vector<Entry> m_entries;
    std::vector<std::uint32_t> m_counts;
    std::unordered_map<size_t, std::vector<Entry>> m_overflow;
};
} // namespace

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

    // The lists hold half-face numbers and positions in 32 bits.
    if (12 * tets.size() > UINT32_MAX) throw std::length_error("too many tets for one adjacency build");
    if (halfFaces) std::cout << "freeing existing halfFaces to recompute them" << std::endl;
    releaseIncidences();
    m_halfFaceCount = 4 * tets.size();
    m_store.halfFaceArray.reset(new HalfFace[m_halfFaceCount == 0 ? 1 : m_halfFaceCount]);
    halfFaces = m_store.halfFaceArray.get();
    m_interfacePointsAtBuild = interfacePoints.size();
    for (Vertex* v : verts)
        if (v) std::vector<HalfEdge*>().swap(v->halfEdges);

    if (tets.empty()) return;

    // Breadth-first walk from the first tet. A tet is walked at its first turn in the queue, so a
    // tet queued already need not be queued again: the queue is then the walk order itself.
    // Every half-edge is made together with its mate, from the pool in the order the walk meets
    // them; a half-edge's half-faces are counted now and listed once the walk is done.
    std::vector<int> order;
    order.reserve(tets.size());
    std::vector<char> queued(tets.size(), 0);
    OutgoingTable edges(verts.size());
    order.push_back(tets[0]->index);
    queued[size_t(tets[0]->index)] = 1;
    for (size_t head = 0; head < order.size(); ++head) {
        // The walk waits on memory: fetch the tet two turns ahead, and the look-up blocks of the
        // next tet's corners and its neighbours (whose corners name the mates), while this one is
        // built.
        if (head + 2 < order.size()) __builtin_prefetch(tets[size_t(order[head + 2])]);
        if (head + 1 < order.size()) {
            const Tet* next = tets[size_t(order[head + 1])];
            for (const Vertex* v : next->verts) edges.prefetch(v->index);
            for (const Tet* n : next->tets)
                if (n) __builtin_prefetch(n);
        }
        Tet* t = tets[size_t(order[head])];
        for (int i = 0; i < 4; ++i) {
            HalfFace* hf = halfFaceOf(t, i);
            Vertex* L[3] = {t->verts[VERT_FACE_LIST[i][0]], t->verts[VERT_FACE_LIST[i][1]],
                            t->verts[VERT_FACE_LIST[i][2]]};
            for (int j = 0; j < 3; ++j) {
                Vertex* from = L[j];
                Vertex* to = L[(j + 1) % 3];
                OutgoingTable::Entry* entry = edges.find(from->index, to->index);
                if (!entry) {
                    HalfEdge* e = m_store.newHalfEdge();
                    HalfEdge* r = m_store.newHalfEdge();
                    e->vertex = to;
                    r->vertex = from;
                    e->mate = r;
                    r->mate = e;
                    entry = edges.insert(from->index, to->index, e);
                    edges.insert(to->index, from->index, r);
                }
                hf->halfEdges[j] = entry->edge;
                ++entry->halfFaces;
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
            if (n && !queued[size_t(n->index)]) {
                queued[size_t(n->index)] = 1;
                order.push_back(n->index);
            }
    }
    std::vector<char>().swap(queued);

    // The half-face lists: one array, each half-edge's stretch placed by its count, filled in the
    // walk's order. A source's entries are its outgoing half-edges in the order the walk met them;
    // sorted by destination they are its stretch of the table, which is then in key order.
    m_store.faceLists.reset(new std::uint32_t[12 * order.size()]);
    m_store.publishBase();
    halfEdges.m_entries.reserve(m_store.halfEdgeCount());
    size_t offset = 0;
    size_t source = SIZE_MAX;
    size_t sourceStart = 0;
    auto sortSource = [this, &sourceStart] {
        auto& table = halfEdges.m_entries;
        std::sort(table.begin() + long(sourceStart), table.end(),
                  [](const HalfEdgeTable::Entry& a, const HalfEdgeTable::Entry& b) { return a.first < b.first; });
        sourceStart = table.size();
    };
    Vertex* from = nullptr;
    edges.forEach([&](size_t f, const OutgoingTable::Entry& entry) {
        if (f != source) {
            sortSource();
            source = f;
            from = f < verts.size() && verts[f] && size_t(verts[f]->index) == f ? verts[f] : entry.edge->mate->vertex;
            from->halfEdges.reserve(edges.countFrom(f));
        }
        entry.edge->halfFaces.m_first = std::uint32_t(offset);
        offset += entry.halfFaces;
        from->halfEdges.push_back(entry.edge);
        halfEdges.m_entries.emplace_back(HalfEdgeTable::Key(int(f), entry.to), entry.edge);
    });
    sortSource();
    edges = OutgoingTable(0);
    std::uint32_t* numbers = m_store.faceLists.get();
    for (size_t k = 0; k < order.size(); ++k) {
        // As in the walk: the half-faces two tets ahead, the half-edges of the next tet's.
        if (k + 2 < order.size()) {
            const HalfFace* ahead = &halfFaces[4 * size_t(order[k + 2])];
            __builtin_prefetch(ahead);
            __builtin_prefetch(ahead + 3);
        }
        if (k + 1 < order.size())
            for (int i = 0; i < 4; ++i)
                for (const HalfEdge* e : halfFaces[4 * size_t(order[k + 1]) + size_t(i)].halfEdges)
                    __builtin_prefetch(e);
        const size_t ti = size_t(order[k]);
        for (int i = 0; i < 4; ++i) {
            const size_t f = 4 * ti + size_t(i);
            for (HalfEdge* e : halfFaces[f].halfEdges) {
                HalfFaceList& list = e->halfFaces;
                numbers[list.m_first + list.m_count++] = std::uint32_t(f);
            }
        }
    }

    for (size_t f = 0; f < m_halfFaceCount; ++f)
        if (!halfFaces[f].halfEdges[0]) std::cerr << "Found disconnected face! f=" << f << std::endl;
}

} // namespace Rivel
