#include "orbuv/overlap/OverlapChecker.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <typeinfo>

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/tools/TriangleOverlap.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "tools/TriangleOverlapDetail.h"

namespace orb::uv {

using orb::geometry::kInvalidId;
using Vec2f = orb::math::Vec2<float>;
using Box2f = IPolyHashTable::Box2f;

namespace {

// Bucket counts of the indices: below / from this many triangles.
constexpr unsigned kLargeIndexTriangles = 100000;
constexpr unsigned kSmallIndexBuckets = 2999;
constexpr unsigned kLargeIndexBuckets = 299999;
constexpr unsigned kGroupTriangleBuckets = 299;
// A box spanning more cells than this on an axis would go into every bucket of the table.
constexpr unsigned kMaxSpanCells = 1000;
// Progress is reported once per this many searched triangles.
constexpr unsigned kProgressBlock = 100;

inline bool finite(const Vec2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline bool usableCell(float s) { return std::isfinite(s) && s > 0.0f; }

// The power of two that brings the largest UV magnitude into [2^-50, 2^50] (1 when it lies there), so
// that the pair test's products of coordinate differences stay finite and normal.
float pairTestScale(float largest) {
  if (!(largest > 0.0f)) return 1.0f;
  int e = 0;
  std::frexp(largest, &e);
  if (e > 50) return std::ldexp(1.0f, 50 - e);
  if (e < -50) return std::ldexp(1.0f, -50 - e);
  return 1.0f;
}

unsigned bucketCountFor(std::size_t triangles) {
  return triangles < kLargeIndexTriangles ? kSmallIndexBuckets : kLargeIndexBuckets;
}

// The UV corners of a triangle that can take part in a check: valid, every corner readable and
// finite.
bool readFiniteCorners(const orb::geometry::IRawMesh& m, unsigned t, unsigned unit, Vec2f out[3]) {
  return utils::detail::readUVTriangle(m, t, unit, out) && finite(out[0]) && finite(out[1]) && finite(out[2]);
}

// The triangles a check covers: the selection in order without repeats and without ids that are not
// valid triangles, or every valid triangle.
std::vector<unsigned> checkedTriangles(const IUVMesh& m, bool selectedOnly,
                                       const std::vector<unsigned>& selection) {
  std::vector<unsigned> out;
  if (!selectedOnly) {
    out.reserve(m.numTriangles());
    for (unsigned t : m.triangles()) out.push_back(t);
    return out;
  }
  orb::geometry::BitField seen(m.triangleSlots());
  out.reserve(selection.size());
  for (unsigned t : selection)
    if (m.isValidTriangle(t) && seen.testAndSet(t)) out.push_back(t);
  return out;
}

// Grid of an index over the triangles: origin at their UV box minimum, cell twice their mean UV edge
// length, or the fallback cell when that is not usable. False when there is no box.
bool gridOver(const IUVMesh& m, const std::shared_ptr<const orb::geometry::IRawMesh>& raw,
              const std::vector<unsigned>& triangles, bool wholeMesh, unsigned unit, Box2f& box,
              float& cell) {
  box = Box2f();
  for (unsigned t : triangles)
    for (unsigned k = 0; k < 3; ++k) box.extend(m.edgeStartTexCoord(3 * t + k, unit));
  if (triangles.empty()) return false;
  // Every valid triangle takes part: the mean over the undirected edges of the mesh.
  const float mean = wholeMesh ? orbRawMeshTools::calcAvgUVEdgeLength(raw, unit)
                               : orbRawMeshTools::calcAvgUVEdgeLength(raw, triangles, unit);
  cell = 2.0f * mean;
  return true;
}

}  // namespace

namespace detail {

// The search structure of OverlapChecker: the indexed triangles in search order ("rank"), their
// counter-clockwise corners and boxes, and per bucket of the grid the ranks of the triangles in it,
// ascending (the order the table would hold them in). Triangles whose box spans more than 1000 cells
// on an axis are kept apart in a list of their own, met by every search in its first bucket.
struct OverlapSearchIndex {
  struct Tri {
    Vec2f p[3];
    float minX, minY, maxX, maxY;
    bool sliver;
    bool out;  // left out since the index was built (its UVs became unusable)

    // Box of the finite UVs, and the corners times scale (a power of two) turned counter-clockwise.
    // Returns whether the scaled triangle has orientation 0.
    bool set(const Vec2f uv[3], float scale) {
      for (unsigned k = 0; k < 3; ++k) p[k] = Vec2f(uv[k].x * scale, uv[k].y * scale);
      minX = std::min({uv[0].x, uv[1].x, uv[2].x});
      minY = std::min({uv[0].y, uv[1].y, uv[2].y});
      maxX = std::max({uv[0].x, uv[1].x, uv[2].x});
      maxY = std::max({uv[0].y, uv[1].y, uv[2].y});
      out = false;
      return utils::detail::makeCounterClockwise(p) == 0.0f;
    }
  };

  std::vector<unsigned> ids;     // rank -> triangle id
  std::vector<unsigned> rankOf;  // triangle id -> rank, kInvalidId when not indexed
  std::vector<Tri> tris;         // by rank
  std::vector<unsigned> bucketStart;
  std::vector<unsigned> entries;  // ranks, by bucket
  std::vector<unsigned> slivers;  // ranks of the long slivers, ascending
  unsigned numBuckets = 0;
  // The cached corners are the UVs times this power of two, chosen so that the products of the pair
  // test neither overflow nor underflow; scaling by a power of two changes no sign of the test.
  float scale = 1.0f;

  // Search state: per bucket the first entry above the ranks searched so far; per rank the stamp of
  // the last search that met it.
  std::vector<unsigned> cursor;
  unsigned lastRank = kInvalidId;
  std::vector<unsigned> seen;
  unsigned stamp = 0;
  std::vector<unsigned> keys;  // scratch

  void clear() {
    ids.clear();
    rankOf.clear();
    tris.clear();
    bucketStart.clear();
    entries.clear();
    slivers.clear();
    cursor.clear();
    seen.clear();
    numBuckets = 0;
    lastRank = kInvalidId;
    stamp = 0;
    scale = 1.0f;
  }

  static bool boxesMeet(const Tri& a, const Tri& b) {
    return !(b.maxX < a.minX || b.minX > a.maxX || b.maxY < a.minY || b.minY > a.maxY);
  }

  // The ceiling cells of a triangle's box on both axes, lower cells raised to 0.
  static void boxCells(const SpatialPolyHashTable& g, const Tri& t, int& lx, int& ly, int& ux, int& uy) {
    lx = std::max(0, g.ceilingCell(t.minX, 0));
    ly = std::max(0, g.ceilingCell(t.minY, 1));
    ux = g.ceilingCell(t.maxX, 0);
    uy = g.ceilingCell(t.maxY, 1);
  }

  // Keys of every cell of the box (x outer, y inner) into keys, sorted and unique.
  void boxKeys(const SpatialPolyHashTable& g, const Tri& t) {
    keys.clear();
    int lx, ly, ux, uy;
    boxCells(g, t, lx, ly, ux, uy);
    if (ux < lx || uy < ly) return;
    for (int x = lx;; ++x) {
      for (int y = ly;; ++y) {
        keys.push_back(g.cellKey(x, y));
        if (y == uy) break;
      }
      if (x == ux) break;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }

  // Keys of the cells the triangle itself covers, with a margin of one cell for rounding: row by row
  // (ceiling rows), the x extent of the triangle within the row's strip. Every key when that would
  // read more cells than there are buckets (a wide triangle).
  void coveredKeys(const SpatialPolyHashTable& g, const Tri& t) {
    keys.clear();
    const double oy = g.getOrigin().y, s = g.getCellSize();
    const long long ly = std::max(0LL, (long long)g.ceilingCell(t.minY, 1) - 1);
    const long long uy = (long long)g.ceilingCell(t.maxY, 1) + 1;
    const std::size_t budget = std::size_t(numBuckets) * 8 + 65536;
    bool everyKey = !usableCell(g.getCellSize());
    for (long long j = ly; !everyKey && j <= uy; ++j) {
      const double y0 = oy + (double(j) - 1.0) * s, y1 = oy + double(j) * s;
      double lo = DBL_MAX, hi = -DBL_MAX;
      for (unsigned k = 0; k < 3; ++k) {
        const Vec2f p(t.p[k].x / scale, t.p[k].y / scale);
        const Vec2f q(t.p[(k + 1) % 3].x / scale, t.p[(k + 1) % 3].y / scale);
        if (p.y >= y0 && p.y <= y1) {
          lo = std::min(lo, double(p.x));
          hi = std::max(hi, double(p.x));
        }
        if (p.y == q.y) continue;
        for (double yy : {y0, y1}) {
          if ((p.y - yy) * (q.y - yy) > 0.0) continue;
          const double x = p.x + (yy - p.y) * (double(q.x) - p.x) / (double(q.y) - p.y);
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
      if (lo > hi) continue;
      lo = std::max(lo, double(t.minX));
      hi = std::min(hi, double(t.maxX));
      const long long lx = std::max(0LL, (long long)g.ceilingCell(float(lo), 0) - 1);
      const long long ux = (long long)g.ceilingCell(float(hi), 0) + 1;
      if (ux < lx || keys.size() + std::size_t(ux - lx) + 1 > budget) {
        everyKey = true;
        break;
      }
      for (long long x = lx; x <= ux; ++x) keys.push_back(g.cellKey(int(x), int(j)));
    }
    if (everyKey) {
      keys.resize(numBuckets);
      for (unsigned k = 0; k < numBuckets; ++k) keys[k] = k;
      return;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }

  // First entry of bucket b above rank r (the ranks at or below r are the visited ones).
  unsigned firstAbove(unsigned b, unsigned r) {
    unsigned& c = cursor[b];
    const unsigned end = bucketStart[b + 1];
    if (r < lastRank && lastRank != kInvalidId) {
      // A search out of order: look the place up instead of advancing the cursor.
      unsigned* first = entries.data() + bucketStart[b];
      return unsigned(std::upper_bound(first, entries.data() + end, r) - entries.data());
    }
    while (c < end && entries[c] <= r) ++c;
    return c;
  }
};

}  // namespace detail

// ---- OverlapChecker ------------------------------------------------------------------------------

OverlapChecker::OverlapChecker(std::shared_ptr<const IUVMesh> m)
    : mesh(std::move(m)), result(std::make_shared<OverlapPairs>()) {}

OverlapChecker::~OverlapChecker() = default;

void OverlapChecker::setOverlapCheckMode(unsigned mode) {
  if (mode == checkMode) return;
  checkMode = mode;
  dirty = true;
}

void OverlapChecker::setTextureUnit(unsigned unit) {
  if (unit == textureUnit) return;
  textureUnit = unit;
  dirty = true;
}

void OverlapChecker::setTriangles(const std::vector<unsigned>& triangles) {
  if (triangles == selectedTriangles) return;
  selectedTriangles = triangles;
  dirty = true;
}

std::shared_ptr<const OverlapChecker::OverlapPairs> OverlapChecker::getOverlapResult() const {
  return result;
}

float OverlapChecker::fallbackCellSize(const Box2f& box, std::size_t count) {
  const double w = double(box.max.x) - box.min.x, h = double(box.max.y) - box.min.y;
  const double side = std::max(w, h) / std::sqrt(double(std::max<std::size_t>(count, 1)));
  const float cell = side < double(FLT_MAX) ? float(side) : FLT_MAX;
  return usableCell(cell) ? cell : 1.0f;
}

bool OverlapChecker::computeOverlaps(bool force, std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (dirty || force) {
    result->clear();
    if (!mesh || mesh->numTriangles() < 2) return true;
    if ((checkMode & SelectedTrianglesOnly) && selectedTriangles.size() < 2) return true;
    buildSpatialIndex();
    dirty = false;
  } else if (search) {
    // The index stays as it was built; the pair tests read the current UVs.
    const bool ignoreDegenerate = (checkMode & IgnoreDegenerateTriangles) != 0;
    Vec2f uv[3];
    for (unsigned r = 0; r < search->ids.size(); ++r) {
      auto& tri = search->tris[r];
      const bool sliver = tri.sliver;
      if (mesh && readFiniteCorners(*mesh, search->ids[r], textureUnit, uv))
        tri.out = tri.set(uv, search->scale) && ignoreDegenerate;
      else
        tri.out = true;
      tri.sliver = sliver;
    }
  }
  visited.resize(0);
  visited.resize(markCount);
  result->clear();
  return findOverlaps(std::move(reporter));
}

void OverlapChecker::buildSpatialIndex() {
  if (!search) search = std::make_unique<detail::OverlapSearchIndex>();
  detail::OverlapSearchIndex& s = *search;
  s.clear();
  largestId = 0;
  markCount = 0;
  auto table = std::dynamic_pointer_cast<SpatialTriangleHashTable>(spatialIndex);
  if (!table) {
    table = std::make_shared<SpatialTriangleHashTable>(0, Vec2f(0.0f, 0.0f), 0.0f);
    spatialIndex = table;
  }
  table->reset(0, Vec2f(0.0f, 0.0f), 0.0f);
  if (!mesh) return;
  const IUVMesh& m = *mesh;
  const bool selectedOnly = (checkMode & SelectedTrianglesOnly) != 0;
  const bool ignoreDegenerate = (checkMode & IgnoreDegenerateTriangles) != 0;

  std::vector<unsigned> triangles = checkedTriangles(m, selectedOnly, selectedTriangles);
  const std::size_t listed = selectedOnly ? selectedTriangles.size() : m.numTriangles();
  for (unsigned t : triangles) largestId = std::max(largestId, t);
  markCount = triangles.empty() ? 0 : std::size_t(largestId) + 1;
  if (!m.hasTexCoords(textureUnit)) return;

  // The triangles whose UVs can be read and are finite give the grid; of those, degenerate ones are
  // left out of the index when they overlap nothing.
  std::vector<unsigned> measured;
  measured.reserve(triangles.size());
  float largest = 0.0f;
  Vec2f uv[3];
  for (unsigned t : triangles) {
    if (!readFiniteCorners(m, t, textureUnit, uv)) continue;
    measured.push_back(t);
    for (const Vec2f& q : uv) largest = std::max({largest, std::fabs(q.x), std::fabs(q.y)});
  }
  s.scale = pairTestScale(largest);
  s.rankOf.assign(markCount, kInvalidId);
  for (unsigned t : measured) {
    readFiniteCorners(m, t, textureUnit, uv);
    detail::OverlapSearchIndex::Tri tri;
    if (tri.set(uv, s.scale) && ignoreDegenerate) continue;
    tri.sliver = false;
    s.rankOf[t] = unsigned(s.ids.size());
    s.ids.push_back(t);
    s.tris.push_back(tri);
  }

  Box2f box;
  float cell = 0.0f;
  const bool whole = !selectedOnly && measured.size() == triangles.size();
  if (!gridOver(m, mesh, measured, whole, textureUnit, box, cell) || s.ids.size() < 2) return;
  if (box.min.x == box.max.x && box.min.y == box.max.y) {
    // Every UV coincides: no two triangles can overlap.
    s.clear();
    s.rankOf.assign(markCount, kInvalidId);
    return;
  }
  if (!usableCell(cell)) cell = fallbackCellSize(box, measured.size());

  const unsigned n = bucketCountFor(listed);
  table->reset(n, box.min, cell);
  s.numBuckets = n;

  // Two passes over the boxes' cells: count per bucket, then fill, each triangle once per bucket.
  std::vector<unsigned> counts(std::size_t(n) + 1, 0);
  auto forKeys = [&](const detail::OverlapSearchIndex::Tri& t, auto&& f) {
    s.boxKeys(*table, t);
    for (unsigned k : s.keys) f(k);
  };
  for (auto& t : s.tris) {
    int lx, ly, ux, uy;
    detail::OverlapSearchIndex::boxCells(*table, t, lx, ly, ux, uy);
    if (unsigned(ux) - unsigned(lx) > kMaxSpanCells || unsigned(uy) - unsigned(ly) > kMaxSpanCells) {
      t.sliver = true;
      continue;
    }
    forKeys(t, [&](unsigned k) { ++counts[k + 1]; });
  }
  for (unsigned b = 0; b < n; ++b) counts[b + 1] += counts[b];
  s.bucketStart = counts;
  s.entries.resize(counts[n]);
  for (unsigned r = 0; r < s.tris.size(); ++r) {
    if (s.tris[r].sliver) {
      s.slivers.push_back(r);
      continue;
    }
    forKeys(s.tris[r], [&](unsigned k) { s.entries[counts[k]++] = r; });
  }
  s.cursor.assign(s.bucketStart.begin(), s.bucketStart.end() - 1);
  s.seen.assign(s.ids.size(), 0);
}

void OverlapChecker::resetVisited(unsigned id) {
  if (checkMode & SelectedTrianglesOnly) {
    for (unsigned t : selectedTriangles)
      if (t < visited.size()) visited.unset(t);
  } else {
    visited.unsetAll();
  }
  if (id < visited.size()) visited.set(id);
}

bool OverlapChecker::isVisited(unsigned id) const { return visited.test(id); }

bool OverlapChecker::trianglesOverlap(unsigned a, unsigned b) {
  if (!mesh) return false;
  const bool ignoreDegenerate = (checkMode & IgnoreDegenerateTriangles) != 0;
  if (search && a < search->rankOf.size() && b < search->rankOf.size()) {
    const unsigned ra = search->rankOf[a], rb = search->rankOf[b];
    if (ra == kInvalidId || rb == kInvalidId || search->tris[ra].out || search->tris[rb].out) return false;
    const auto& ta = search->tris[ra].p;
    const auto& tb = search->tris[rb].p;
    return utils::ccwTriangleOverlap2D(ta[0], ta[1], ta[2], tb[0], tb[1], tb[2]);
  }
  Vec2f ta[3], tb[3];
  if (!readFiniteCorners(*mesh, a, textureUnit, ta) || !readFiniteCorners(*mesh, b, textureUnit, tb))
    return false;
  return utils::triangleTriangleOverlap2D(mesh, a, b, textureUnit, ignoreDegenerate);
}

void OverlapChecker::collectSearchKeys(unsigned id, KeySet& keys) const {
  if (!spatialIndex || !mesh) return;
  auto raw = std::static_pointer_cast<const orb::geometry::IRawMesh>(mesh);
  if (checkMode & SelectedTrianglesOnly)
    spatialIndex->collectPolyHashKeys(raw, selectedTriangles, id, textureUnit, keys);
  else
    spatialIndex->collectPolyHashKeys(raw, id, textureUnit, keys);
}

bool OverlapChecker::findOverlapsOfTriangle(unsigned a) {
  const bool findAll = (checkMode & FindAllOverlaps) != 0;
  bool found = false;
  auto record = [&](unsigned x, unsigned y) {
    result->insert(std::make_pair(std::min(x, y), std::max(x, y)));
    found = true;
  };

  if (!search) {
    // An index of a derived class: its keys, its buckets, its marks and its pair test.
    KeySet keys;
    collectSearchKeys(a, keys);
    std::set<unsigned> tested;
    for (unsigned key : keys)
      for (unsigned d : spatialIndex->getHashBucket(key)) {
        if (isVisited(d) || !tested.insert(d).second || !trianglesOverlap(a, d)) continue;
        record(a, d);
        if (!findAll) return true;
      }
    return found;
  }

  detail::OverlapSearchIndex& s = *search;
  if (s.numBuckets == 0 || a >= s.rankOf.size() || s.rankOf[a] == kInvalidId || !spatialIndex) return false;
  const unsigned r = s.rankOf[a];
  const auto& ta = s.tris[r];
  if (ta.out) return false;
  // The pair test of this class on the cached corners, unless a derived class replaced it.
  const bool ownTest = typeid(*this) == typeid(OverlapChecker);
  if (++s.stamp == 0) {
    std::fill(s.seen.begin(), s.seen.end(), 0u);
    s.stamp = 1;
  }
  // One candidate: met once per search, and tested when its box meets the triangle's.
  auto meet = [&](unsigned d) {
    if (s.seen[d] == s.stamp) return false;
    s.seen[d] = s.stamp;
    const auto& td = s.tris[d];
    if (td.out || !detail::OverlapSearchIndex::boxesMeet(ta, td)) return false;
    const bool hit = ownTest
                         ? utils::ccwTriangleOverlap2D(ta.p[0], ta.p[1], ta.p[2], td.p[0], td.p[1], td.p[2])
                         : trianglesOverlap(a, s.ids[d]);
    if (hit) record(a, s.ids[d]);
    return hit;
  };

  if (ta.sliver)
    s.coveredKeys(*spatialIndex, ta);
  else
    s.boxKeys(*spatialIndex, ta);

  // The slivers stand in the first bucket read, in their place by rank.
  auto sliver = std::upper_bound(s.slivers.begin(), s.slivers.end(), r);
  bool first = true;
  for (unsigned key : s.keys) {
    unsigned i = s.firstAbove(key, r);
    const unsigned end = s.bucketStart[key + 1];
    if (first) {
      first = false;
      while (i < end || sliver != s.slivers.end()) {
        const bool takeSliver = sliver != s.slivers.end() && (i == end || *sliver < s.entries[i]);
        const unsigned d = takeSliver ? *sliver++ : s.entries[i++];
        if (meet(d) && !findAll) {
          s.lastRank = r;
          return true;
        }
      }
      continue;
    }
    for (; i < end; ++i)
      if (meet(s.entries[i]) && !findAll) {
        s.lastRank = r;
        return true;
      }
  }
  s.lastRank = r;
  return found;
}

bool OverlapChecker::findOverlaps(std::shared_ptr<UnwrapProgressReporter> reporter) {
  const bool selectedOnly = (checkMode & SelectedTrianglesOnly) != 0;
  const unsigned n = selectedOnly ? unsigned(selectedTriangles.size()) : (mesh ? mesh->numTriangles() : 0u);
  UnwrapProgressReporter::setRange(reporter, n);
  UnwrapProgressReporter::beginProgress(reporter, "Find overlaps");
  if (!mesh || (selectedOnly && n < 2)) {
    UnwrapProgressReporter::endProgress(reporter);
    return true;
  }
  if (search) {
    search->lastRank = kInvalidId;
    if (!search->bucketStart.empty())
      search->cursor.assign(search->bucketStart.begin(), search->bucketStart.end() - 1);
  }
  unsigned k = 0;
  auto visit = [&](unsigned t) {
    // A repeated id of the selection is searched the first time only.
    if (t < visited.size() && visited.testAndSet(t)) findOverlapsOfTriangle(t);
    const bool more =
        k % kProgressBlock != 0 || UnwrapProgressReporter::incProgress(reporter, kProgressBlock);
    ++k;
    return more;
  };
  if (selectedOnly) {
    for (unsigned t : selectedTriangles)
      if (!visit(t)) return false;
  } else {
    for (unsigned t : mesh->triangles())
      if (!visit(t)) return false;
  }
  UnwrapProgressReporter::endProgress(reporter);
  return true;
}

// ---- TriangleGroupOverlapChecker -----------------------------------------------------------------

TriangleGroupOverlapChecker::TriangleGroupOverlapChecker(std::shared_ptr<const IUVMesh> m)
    : OverlapChecker(std::move(m)) {}

TriangleGroupOverlapChecker::~TriangleGroupOverlapChecker() = default;

void TriangleGroupOverlapChecker::buildSpatialIndex() {
  groupTriangles.clear();
  groupIndices.clear();
  groupBoxes.clear();
  largestId = 0;
  markCount = 0;
  spatialIndex.reset();
  if (!mesh) return;
  const IUVMesh& m = *mesh;
  const bool selectedOnly = (checkMode & SelectedTrianglesOnly) != 0;
  const bool ignoreDegenerate = (checkMode & IgnoreDegenerateTriangles) != 0;
  const std::size_t listed = selectedOnly ? selectedTriangles.size() : m.numTriangles();

  std::vector<unsigned> triangles;
  if (m.hasTexCoords(textureUnit)) {
    Vec2f uv[3];
    for (unsigned t : checkedTriangles(m, selectedOnly, selectedTriangles))
      if (readFiniteCorners(m, t, textureUnit, uv) &&
          !(ignoreDegenerate && utils::detail::orient2D(uv[0], uv[1], uv[2]) == 0.0f))
        triangles.push_back(t);
  }
  auto raw = std::static_pointer_cast<const orb::geometry::IRawMesh>(mesh);

  Box2f box;
  float edgeCell = 0.0f;
  gridOver(m, raw, triangles, false, textureUnit, box, edgeCell);
  if (!usableCell(edgeCell)) edgeCell = fallbackCellSize(box, triangles.size());
  float groupCell = utils::calcAvgTriangleGroupExpansion(mesh, triangles, textureUnit);
  if (!usableCell(groupCell)) groupCell = fallbackCellSize(box, triangles.size());

  auto index = std::make_shared<SpatialTriangleGroupHashTable>(bucketCountFor(listed), box.min, groupCell);
  if (!triangles.empty()) index->addTexCoordTriangleGroups(mesh, triangles, textureUnit);
  for (unsigned t : triangles) {
    const unsigned g = m.getTriangleGroupId(t);
    groupTriangles[g].push_back(t);
    Box2f& b = groupBoxes[g];
    for (unsigned k = 0; k < 3; ++k) b.extend(m.edgeStartTexCoord(3 * t + k, textureUnit));
    largestId = std::max(largestId, g);
  }
  spatialIndex = index;
  markCount = groupTriangles.size();

  // One small index per group, all on one grid, so equal bucket indices mean the same cells.
  for (const auto& [group, list] : groupTriangles) {
    auto table = std::make_shared<SpatialTriangleHashTable>(kGroupTriangleBuckets, box.min, edgeCell);
    table->addTexCoordTriangles(raw, list, textureUnit);
    groupIndices.emplace(group, table);
  }
}

unsigned TriangleGroupOverlapChecker::markOf(unsigned group) const {
  const auto it = groupTriangles.find(group);
  return it == groupTriangles.end() ? kInvalidId : unsigned(std::distance(groupTriangles.begin(), it));
}

bool TriangleGroupOverlapChecker::isVisited(unsigned id) const {
  const unsigned i = markOf(id);
  return i != kInvalidId && visited.test(i);
}

void TriangleGroupOverlapChecker::resetVisited(unsigned id) {
  visited.unsetAll();
  const unsigned i = markOf(id);
  if (i < visited.size()) visited.set(i);
}

void TriangleGroupOverlapChecker::collectSearchKeys(unsigned id, KeySet& keys) const {
  const auto it = groupBoxes.find(id);
  if (spatialIndex && it != groupBoxes.end()) spatialIndex->collectPolyHashKeys(it->second, keys);
}

bool TriangleGroupOverlapChecker::findOverlaps(std::shared_ptr<UnwrapProgressReporter>) {
  unsigned i = 0;
  for (const auto& entry : groupTriangles) {
    findOverlapsOfTriangle(entry.first);
    if (i < visited.size()) visited.set(i);
    ++i;
  }
  return true;
}

bool TriangleGroupOverlapChecker::trianglesOverlap(unsigned a, unsigned b) {
  const auto ia = groupIndices.find(a), ib = groupIndices.find(b);
  if (!mesh || ia == groupIndices.end() || ib == groupIndices.end()) return false;
  const bool ignoreDegenerate = (checkMode & IgnoreDegenerateTriangles) != 0;
  SpatialTriangleHashTable& ta = *ia->second;
  SpatialTriangleHashTable& tb = *ib->second;
  for (unsigned key = 0; key < ta.getNumBuckets(); ++key) {
    const std::vector<unsigned>& ga = ta.getHashBucket(key);
    if (ga.empty()) continue;
    const std::vector<unsigned>& gb = tb.getHashBucket(key);
    for (unsigned g : ga)
      for (unsigned h : gb)
        if (g != h && utils::triangleTriangleOverlap2D(mesh, g, h, textureUnit, ignoreDegenerate))
          return true;
  }
  return false;
}

}  // namespace orb::uv
