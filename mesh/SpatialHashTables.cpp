/*
 * Spreads ids over a fixed number of buckets by laying a uniform grid over 2D or 3D space and
 * hashing the grid cells that an axis-aligned box covers. Insertion reduces a polygon, a triangle
 * or a group of triangles to its box, turns the box into a range of cells and pushes the id into
 * the bucket of each cell. Queries go the same way but gather bucket keys in a set, and the caller
 * then reads those buckets. Different cells can share a bucket and a box is larger than its shape,
 * so a bucket holds candidates, not confirmed hits. Origin, cell size and bucket count are shared
 * by both paths, and changing them through reset() drops the stored ids.
 */
#include "orbuv/mesh/SpatialHashTables.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

#include "orbuv/mesh/IUVMesh.h"
#include "tools/TriangleOverlapDetail.h"

namespace orb::uv {

using orb::geometry::IRawMesh;

namespace {

using Vec2f = IPolyHashTable::Vec2f;
using Vec3f = IPolyHashTable::Vec3f;
using Box2f = IPolyHashTable::Box2f;
using Box3f = IPolyHashTable::Box3f;
using KeySet = IPolyHashTable::KeySet;

// Multiplying each cell coordinate by a different large prime before the XOR keeps swapped
// coordinates such as (2, 5) and (5, 2) from cancelling into the same value.
constexpr unsigned kPrimeX = 73856093u;
constexpr unsigned kPrimeY = 19349663u;
constexpr unsigned kPrimeZ = 83492791u;
// A 2D box spanning more cells than this on an axis goes into every bucket.
constexpr unsigned kMaxSpan2D = 1000;
constexpr std::uint64_t kMaxCellVisits = SpatialPolyHashTable::kMaxCellVisits;

// A whole-numbered float cell index as a 32-bit integer: clamped to the int range, NaN as 0.
inline int clampCell(float q) {
  // 2147483648 is 2^31, one above INT_MAX, and casting a float that large to int is undefined. The
  // lower limit -2^31 fits an int exactly, so it may take the cast. NaN fails both comparisons and
  // is sorted out by the last line.
  if (q >= 2147483648.0f) return INT_MAX;
  if (q >= -2147483648.0f) return static_cast<int>(q);
  return std::isnan(q) ? 0 : INT_MIN;
}

// Narrowing a double beyond the float range is undefined, so such values, infinities included,
// stop at the largest finite float of their sign.
inline float toFloat(double v) {
  if (v > double(FLT_MAX)) return FLT_MAX;
  if (v < -double(FLT_MAX)) return -FLT_MAX;
  return static_cast<float>(v);  // NaN stays NaN
}

// The comparisons are negated so that a NaN bound counts as empty too; min.x > max.x would let it
// through. A box of a single point has min equal to max and is not empty.
inline bool emptyBox(const Box2f& b) { return !(b.min.x <= b.max.x) || !(b.min.y <= b.max.y); }
inline bool emptyBox(const Box3f& b) {
  return !(b.min.x <= b.max.x) || !(b.min.y <= b.max.y) || !(b.min.z <= b.max.z);
}

// The grid of a table: origin, cell size and bucket count, with the cell and key arithmetic.
struct Grid {
  Vec3f o;
  float s;
  // Has to be nonzero before key() or allKeys() is called: key() takes a remainder by it, and
  // allKeys() would read the last element of a possibly empty set. The callers below return early
  // when it is 0.
  unsigned n;
  bool usable;  // the cell size is finite and positive; otherwise every coordinate is in cell 0

  Grid(const Vec3f& origin, float cellSize, unsigned count)
      : o(origin), s(cellSize), n(count), usable(std::isfinite(cellSize) && cellSize > 0.0f) {}

  float scaled(float d) const { return usable ? d / s : 0.0f; }
  // With origin 0 and cell size 2, coordinate 5 scales to 2.5 and gives cell 3, while 4 gives
  // exactly 2. Cell 3 therefore takes the coordinates above 4 up to and including 6.
  int ceilCell(float v, float origin) const { return clampCell(std::ceil(scaled(v - origin))); }
  // With origin 0 and cell size 2, coordinate 5 gives cell 2. The 3D ranges use this for their
  // lower end, which makes them start one cell earlier than the ceiling would unless the bound
  // lies on a cell border.
  int floorCell(float v, float origin) const { return clampCell(std::floor(scaled(v - origin))); }
  // Cell of the difference to the origin raised to 0 when it is not positive (NaN included).
  int ceilCellRaised(float v, float origin) const {
    const float d = v - origin;
    return clampCell(std::ceil(scaled(d > 0.0f ? d : 0.0f)));
  }
  int floorCellRaised(float v, float origin) const {
    const float d = v - origin;
    return clampCell(std::floor(scaled(d > 0.0f ? d : 0.0f)));
  }

  // Unsigned products wrap without undefined behaviour, so a negative cell converted to unsigned
  // still gives a repeatable key. Collisions are normal: with 10 buckets, cell (1, 0) gives
  // 73856093 % 10 = 3 and cell (0, 1) gives 19349663 % 10 = 3.
  unsigned key(unsigned cx, unsigned cy) const { return ((cx * kPrimeX) ^ (cy * kPrimeY)) % n; }
  unsigned key(unsigned cx, unsigned cy, unsigned cz) const {
    // A cell with cz = 0 gets the same key as the 2D cell (cx, cy), because XOR with 0 changes
    // nothing.
    return ((cx * kPrimeX) ^ (cy * kPrimeY) ^ (cz * kPrimeZ)) % n;
  }

  // Every key 0 .. n - 1 is in the set (which may hold no key beyond them).
  bool allKeys(const KeySet& keys) const { return keys.size() >= n && *keys.rbegin() < n; }
  void insertAllKeys(KeySet& keys) const {
    // Keys arrive in ascending order, so the end of the set is the right hint and spares a search
    // when the set starts out empty.
    for (unsigned k = 0; k < n; ++k) keys.insert(keys.end(), k);
  }
};

// Applied to lower cells while the upper cell keeps its sign, so that a box below the origin shows
// up as upper < lower.
inline int raiseToZero(int c) { return c < 0 ? 0 : c; }

// Number of cells of an inclusive range per axis, capped just above kMaxCellVisits.
inline std::uint64_t cellCount(std::initializer_list<std::uint64_t> spans) {
  // Each span is upper minus lower, and the + 1 makes it inclusive: spans 2 and 3 stand for 3 * 4
  // = 12 cells. Testing the cap after every factor ends the product before a further axis can
  // multiply an already excessive count.
  std::uint64_t c = 1;
  for (std::uint64_t s : spans) {
    c *= s + 1;
    if (c > kMaxCellVisits) return kMaxCellVisits + 1;
  }
  return c;
}

// Visits the cells lx..ux x ly..uy (x outer, y inner; hi >= lo on both axes) while f returns true.
template <class F>
void forCells(int lx, int ly, int ux, int uy, F f) {
  // Taking the difference in unsigned keeps a range as wide as INT_MIN to INT_MAX free of signed
  // overflow. The loops test for the last index after the visit instead of using i <= dx, which
  // would never turn false for dx = 4294967295. For lx = 2 and ux = 4, dx is 2 and i runs through
  // 0, 1 and 2. At least one cell is visited.
  const unsigned dx = unsigned(ux) - unsigned(lx), dy = unsigned(uy) - unsigned(ly);
  for (unsigned i = 0;; ++i) {
    for (unsigned j = 0;; ++j) {
      if (!f(unsigned(lx) + i, unsigned(ly) + j)) return;
      if (j == dy) break;
    }
    if (i == dx) break;
  }
}

template <class F>
void forCells(int lx, int ly, int lz, int ux, int uy, int uz, F f) {
  // Same loop scheme as in 2D with z innermost. A false result from f leaves all three loops at
  // once, which the key collectors use to stop when their set is full.
  const unsigned dx = unsigned(ux) - unsigned(lx), dy = unsigned(uy) - unsigned(ly),
                 dz = unsigned(uz) - unsigned(lz);
  for (unsigned i = 0;; ++i) {
    for (unsigned j = 0;; ++j) {
      for (unsigned k = 0;; ++k) {
        if (!f(unsigned(lx) + i, unsigned(ly) + j, unsigned(lz) + k)) return;
        if (k == dz) break;
      }
      if (j == dy) break;
    }
    if (i == dx) break;
  }
}

// The narrowing rounds, so a bound may shift slightly and a box edge lying on a cell border can
// end up in the neighbouring cell.
Box2f toFloatBox(const IPolyHashTable::Box2d& b) {
  return Box2f(Vec2f(toFloat(b.min.x), toFloat(b.min.y)), Vec2f(toFloat(b.max.x), toFloat(b.max.y)));
}
Box3f toFloatBox(const IPolyHashTable::Box3d& b) {
  return Box3f(Vec3f(toFloat(b.min.x), toFloat(b.min.y), toFloat(b.min.z)),
               Vec3f(toFloat(b.max.x), toFloat(b.max.y), toFloat(b.max.z)));
}

// With count 0 the pointer is not read and the box comes back unextended, which emptyBox() then
// filters out in the callers.
template <class V>
orb::math::BoundingBox<V> boxOf(const V* points, std::size_t count) {
  orb::math::BoundingBox<V> box;
  for (std::size_t i = 0; i < count; ++i) box.extend(points[i]);
  return box;
}

// 2D box keys (differences raised to 0, 1000-cell rule) and 3D box keys.
void boxKeys(const Grid& g, const Box2f& b, KeySet& keys) {
  // Both ends are raised to 0, so a box wholly below the origin on an axis still yields cell 0
  // there. With origin 0 and cell size 1, x from -3 to -1 gives lx = ux = 0.
  if (g.n == 0 || emptyBox(b)) return;
  const int lx = g.ceilCellRaised(b.min.x, g.o.x), ly = g.ceilCellRaised(b.min.y, g.o.y);
  const int ux = g.ceilCellRaised(b.max.x, g.o.x), uy = g.ceilCellRaised(b.max.y, g.o.y);
  // The limit applies to the difference, so 1001 cells on an axis are still walked one by one and
  // 1002 switch to all keys. This has to come before the walk, since it is what bounds the number
  // of visits.
  if (unsigned(ux) - unsigned(lx) > kMaxSpan2D || unsigned(uy) - unsigned(ly) > kMaxSpan2D) {
    g.insertAllKeys(keys);
    return;
  }
  // The caller may pass a set that already has keys in it. If it is full, walking the cells could
  // add nothing.
  if (g.allKeys(keys)) return;
  forCells(lx, ly, ux, uy, [&](unsigned x, unsigned y) {
    keys.insert(g.key(x, y));
    // Once every key is present further cells can only repeat them, so a small table ends a large
    // range early.
    return !g.allKeys(keys);
  });
}

void boxKeys(const Grid& g, const Box3f& b, KeySet& keys) {
  // The lower end rounds down and the upper end rounds up, so the range is wider than in 2D: with
  // origin 0 and cell size 1, x from 1.2 to 1.8 gives cells 1 and 2, where the 2D version gives
  // cell 2 alone.
  if (g.n == 0 || emptyBox(b)) return;
  const int lx = g.floorCellRaised(b.min.x, g.o.x), ly = g.floorCellRaised(b.min.y, g.o.y),
            lz = g.floorCellRaised(b.min.z, g.o.z);
  const int ux = g.ceilCellRaised(b.max.x, g.o.x), uy = g.ceilCellRaised(b.max.y, g.o.y),
            uz = g.ceilCellRaised(b.max.z, g.o.z);
  // Both ends are at least 0 after raising, so the signed subtractions can't overflow. The limit
  // here is on the total number of cells, not on each axis.
  if (cellCount({unsigned(ux - lx), unsigned(uy - ly), unsigned(uz - lz)}) > kMaxCellVisits) {
    g.insertAllKeys(keys);
    return;
  }
  if (g.allKeys(keys)) return;
  forCells(lx, ly, lz, ux, uy, uz, [&](unsigned x, unsigned y, unsigned z) {
    keys.insert(g.key(x, y, z));
    return !g.allKeys(keys);
  });
}

// Triangle keys: the triangle's box, lower cells raised to 0 after the cell is taken, no 1000-cell
// rule, early stop once every key is in the set.
void triangleKeys(const Grid& g, const Vec2f& a, const Vec2f& b, const Vec2f& c, KeySet& keys) {
  // The keys cover the triangle's bounding box, so they can include cells the triangle itself does
  // not touch.
  const Vec2f pts[3] = {a, b, c};
  const Box2f box = boxOf(pts, 3);
  if (g.n == 0 || emptyBox(box)) return;
  const int lx = raiseToZero(g.ceilCell(box.min.x, g.o.x)), ly = raiseToZero(g.ceilCell(box.min.y, g.o.y));
  const int ux = g.ceilCell(box.max.x, g.o.x), uy = g.ceilCell(box.max.y, g.o.y);
  // A box below the origin ends here without keys: with origin 0 and cell size 1, x from -3 to -1
  // gives lx = 0 and ux = -1. The test has to precede the count, because the difference -1
  // converted to unsigned would look like a huge span and select every key.
  if (ux < lx || uy < ly) return;
  if (cellCount({unsigned(ux - lx), unsigned(uy - ly)}) > kMaxCellVisits) {
    g.insertAllKeys(keys);
    return;
  }
  forCells(lx, ly, ux, uy, [&](unsigned x, unsigned y) {
    keys.insert(g.key(x, y));
    return !g.allKeys(keys);
  });
}

void triangleKeys(const Grid& g, const Vec3f& a, const Vec3f& b, const Vec3f& c, KeySet& keys) {
  const Vec3f pts[3] = {a, b, c};
  const Box3f box = boxOf(pts, 3);
  // An empty box can't reach the cell arithmetic, and a table without buckets can't reach the
  // remainder in key().
  if (g.n == 0 || emptyBox(box)) return;
  const int lx = raiseToZero(g.floorCell(box.min.x, g.o.x)), ly = raiseToZero(g.floorCell(box.min.y, g.o.y)),
            lz = raiseToZero(g.floorCell(box.min.z, g.o.z));
  const int ux = g.ceilCell(box.max.x, g.o.x), uy = g.ceilCell(box.max.y, g.o.y),
            uz = g.ceilCell(box.max.z, g.o.z);
  // Leaves the set untouched when any one axis lies wholly below the origin, and guarantees upper
  // >= lower for the count and for forCells().
  if (ux < lx || uy < ly || uz < lz) return;
  if (cellCount({unsigned(ux - lx), unsigned(uy - ly), unsigned(uz - lz)}) > kMaxCellVisits) {
    g.insertAllKeys(keys);
    return;
  }
  forCells(lx, ly, lz, ux, uy, uz, [&](unsigned x, unsigned y, unsigned z) {
    keys.insert(g.key(x, y, z));
    return !g.allKeys(keys);
  });
}

// Corners of a valid triangle: its UV corners in the unit, or its three points. False when the
// triangle is not valid or a corner cannot be read.
inline bool triangleUVs(const IRawMesh& m, unsigned t, unsigned unit, Vec2f out[3]) {
  return utils::detail::readUVTriangle(m, t, unit, out);
}

bool trianglePoints(const IRawMesh& m, unsigned t, Vec3f out[3]) {
  // Validity is checked before the corner indices are fetched.
  if (!m.isValidTriangle(t)) return false;
  const orb::math::Vec3<unsigned>& tr = m.triangle(t);
  for (unsigned k = 0; k < 3; ++k) {
    // A corner index at or beyond the point slots makes the whole triangle unreadable. Earlier
    // corners may already be in out by then, so callers use it after a true result and ignore it
    // otherwise.
    if (tr[k] >= m.pointSlots()) return false;
    out[k] = m.point(tr[k]);
  }
  return true;
}

// UV / 3D box of the triangles of a group, over a list or over all valid triangles.
template <class Range>
Box2f groupUVBox(const IRawMesh& m, const Range& triangles, unsigned group, unsigned unit) {
  // Grows over the corners of each matching triangle. Triangles of other groups and unreadable
  // ones are passed over, and if none remain the box stays empty and leads to no cells.
  Box2f box;
  Vec2f uv[3];
  for (unsigned t : triangles)
    if (m.getTriangleGroupId(t) == group && triangleUVs(m, t, unit, uv))
      for (const Vec2f& p : uv) box.extend(p);
  return box;
}

template <class Range>
Box3f groupBox(const IRawMesh& m, const Range& triangles, unsigned group) {
  // The 3D counterpart takes the mesh points instead of the UV corners, so it needs no texture
  // unit.
  Box3f box;
  Vec3f p[3];
  for (unsigned t : triangles)
    if (m.getTriangleGroupId(t) == group && trianglePoints(m, t, p))
      for (const Vec3f& q : p) box.extend(q);
  return box;
}

}  // namespace

// ---- IPolyHashTable / ITriangleHashTable ------------------------------------------------------

IPolyHashTable::~IPolyHashTable() = default;
ITriangleHashTable::~ITriangleHashTable() = default;

// ---- SpatialPolyHashTable ---------------------------------------------------------------------

SpatialPolyHashTable::SpatialPolyHashTable(unsigned count, const Vec2f& o, float cell)
    : bucketCount(count), origin(o.x, o.y, 1.0f), cellSize(cell), buckets(count) {}

SpatialPolyHashTable::SpatialPolyHashTable(unsigned count, const Vec3f& o, float cell)
    : bucketCount(count), origin(o), cellSize(cell), buckets(count) {}

SpatialPolyHashTable::~SpatialPolyHashTable() = default;

void SpatialPolyHashTable::reset(unsigned count, const Vec2f& o, float cell) {
  // Must be set before clear(), which creates as many buckets as this field says.
  bucketCount = count;
  clear();
  // A 2D origin is stored with z = 1. 2D calls ignore it, but 3D calls on the same table subtract
  // it from their z coordinates.
  origin = Vec3f(o.x, o.y, 1.0f);
  cellSize = cell;
}

// Drops all ids and rebuilds bucketCount empty lists; origin and cell size stay. References handed
// out earlier by getHashBucket() for a bucket of the table are invalid afterwards.
void SpatialPolyHashTable::clear() {
  buckets.clear();
  buckets.shrink_to_fit();
  buckets.resize(bucketCount);
}

// Asks for buckets, not for ids: a table with 8 buckets and no id in them returns false.
bool SpatialPolyHashTable::isEmpty() const { return buckets.empty(); }

unsigned SpatialPolyHashTable::getNumBuckets() const { return bucketCount; }

void SpatialPolyHashTable::addPoly(const Box2d& box, unsigned id) { addPoly(toFloatBox(box), id); }

void SpatialPolyHashTable::addPoly(const Box2f& box, unsigned id) {
  const Grid g(origin, cellSize, bucketCount);
  if (g.n == 0 || emptyBox(box)) return;
  const int lx = raiseToZero(g.ceilCell(box.min.x, g.o.x)), ly = raiseToZero(g.ceilCell(box.min.y, g.o.y));
  // The upper cell keeps its sign. With origin 0, cell size 1 and x from -5 to -3, lx is 0 and ux
  // is -3, and their unsigned difference is 4294967293, far above the limit.
  const int ux = g.ceilCell(box.max.x, g.o.x), uy = g.ceilCell(box.max.y, g.o.y);
  // The unsigned difference also sends a box whose upper cell lies below its raised lower cell
  // (a box below the origin) into every bucket.
  if (unsigned(ux) - unsigned(lx) > kMaxSpan2D || unsigned(uy) - unsigned(ly) > kMaxSpan2D) {
    // On this path a bucket receives the id once, unlike the walk below.
    for (auto& bucket : buckets) bucket.push_back(id);
    return;
  }
  // The id is pushed once per cell, not once per bucket. With origin 0, cell size 1 and 10
  // buckets, a box from (0, 0) to (1, 1) covers cells (1, 0) and (0, 1), both with key 3, so
  // bucket 3 lists the id twice. Readers of a bucket have to cope with repeats.
  forCells(lx, ly, ux, uy, [&](unsigned x, unsigned y) {
    buckets[g.key(x, y)].push_back(id);
    return true;
  });
}

void SpatialPolyHashTable::addPoly(const Box3d& box, unsigned id) { addPoly(toFloatBox(box), id); }

void SpatialPolyHashTable::addPoly(const Box3f& box, unsigned id) {
  const Grid g(origin, cellSize, bucketCount);
  if (g.n == 0 || emptyBox(box)) return;
  // Rounding down below and up above makes the range contain the ceiling cell that
  // computeHashKey() picks for a point of the box at or beyond the origin: for x from 1.2 to 1.8
  // the range is 1 to 2, and a point at 1.5 looks in cell 2.
  const int lx = raiseToZero(g.floorCell(box.min.x, g.o.x)), ly = raiseToZero(g.floorCell(box.min.y, g.o.y)),
            lz = raiseToZero(g.floorCell(box.min.z, g.o.z));
  const int ux = g.ceilCell(box.max.x, g.o.x), uy = g.ceilCell(box.max.y, g.o.y),
            uz = g.ceilCell(box.max.z, g.o.z);
  if (ux < lx || uy < ly || uz < lz) return;  // wholly below the origin on an axis
  // The return above ensures upper >= lower >= 0, so these differences are real spans. Beyond the
  // limit one push per bucket replaces the walk.
  if (cellCount({unsigned(ux - lx), unsigned(uy - ly), unsigned(uz - lz)}) > kMaxCellVisits) {
    for (auto& bucket : buckets) bucket.push_back(id);
    return;
  }
  forCells(lx, ly, lz, ux, uy, uz, [&](unsigned x, unsigned y, unsigned z) {
    buckets[g.key(x, y, z)].push_back(id);
    return true;
  });
}

// Only the bounding box of the points counts; their order and any duplicates make no difference.
// An empty list gives an empty box, which adds nothing.
void SpatialPolyHashTable::addPoly(const std::vector<Vec2f>& points, unsigned id) {
  addPoly(boxOf(points.data(), points.size()), id);
}

void SpatialPolyHashTable::addPoly(const std::vector<Vec3f>& points, unsigned id) {
  addPoly(boxOf(points.data(), points.size()), id);
}

// Returns a reference into the table, so edits by the caller change the stored ids, and clear() or
// reset() ends its validity.
std::vector<unsigned>& SpatialPolyHashTable::getHashBucket(unsigned key) {
  if (key < buckets.size()) return buckets[key];
  // A key outside the table names no bucket: hand out an empty list of this thread.
  static thread_local std::vector<unsigned> none;
  // A caller may have written into this shared list after an earlier bad key, so it is emptied
  // before each handout. That also empties what such an earlier reference still shows on this
  // thread.
  if (!none.empty()) none.clear();
  return none;
}

std::vector<unsigned>& SpatialPolyHashTable::getHashBucket(const Vec2f& p) {
  // For a table without buckets the key is 0, which is already out of range, so the lookup ends in
  // the empty list.
  return getHashBucket(computeHashKey(p));
}

std::vector<unsigned>& SpatialPolyHashTable::getHashBucket(const Vec3f& p) {
  return getHashBucket(computeHashKey(p));
}

unsigned SpatialPolyHashTable::computeHashKey(const Vec2f& p) const {
  const Grid g(origin, cellSize, bucketCount);
  if (g.n == 0) return 0;
  // Rounds up as the 2D addPoly() does, so a point of an added box at or beyond the origin finds
  // that box's id. No raising to 0 takes place: a point 2.5 cells below the origin uses cell -2,
  // wrapped to unsigned.
  return g.key(unsigned(g.ceilCell(p.x, g.o.x)), unsigned(g.ceilCell(p.y, g.o.y)));
}

unsigned SpatialPolyHashTable::computeHashKey(const Vec3f& p) const {
  const Grid g(origin, cellSize, bucketCount);
  if (g.n == 0) return 0;
  // The ceiling is used here as well, although 3D boxes start at the floor cell. Changing either
  // rounding rule alone could make lookups miss stored ids.
  return g.key(unsigned(g.ceilCell(p.x, g.o.x)), unsigned(g.ceilCell(p.y, g.o.y)),
               unsigned(g.ceilCell(p.z, g.o.z)));
}

int SpatialPolyHashTable::ceilingCell(float v, unsigned axis) const {
  const Grid g(origin, cellSize, bucketCount);
  // Any axis other than 0 and 1 reads the z origin.
  const float o = axis == 0 ? g.o.x : axis == 1 ? g.o.y : g.o.z;
  return g.ceilCell(v, o);
}

// Splits the 2D lookup in two: feeding it ceilingCell(x, 0) and ceilingCell(y, 1) gives the same
// key as computeHashKey() for (x, y). A caller can thus step through neighbouring cells without
// recomputing them from coordinates.
unsigned SpatialPolyHashTable::cellKey(int cx, int cy) const {
  const Grid g(origin, cellSize, bucketCount);
  return g.n == 0 ? 0 : g.key(unsigned(cx), unsigned(cy));
}

void SpatialPolyHashTable::collectPolyHashKeys(const Box2d& box, KeySet& keys) const {
  collectPolyHashKeys(toFloatBox(box), keys);
}

// Adds to the set without clearing it, so the keys of several boxes can be gathered in one set,
// each key once.
void SpatialPolyHashTable::collectPolyHashKeys(const Box2f& box, KeySet& keys) const {
  boxKeys(Grid(origin, cellSize, bucketCount), box, keys);
}

void SpatialPolyHashTable::collectPolyHashKeys(const Box3d& box, KeySet& keys) const {
  collectPolyHashKeys(toFloatBox(box), keys);
}

void SpatialPolyHashTable::collectPolyHashKeys(const Box3f& box, KeySet& keys) const {
  boxKeys(Grid(origin, cellSize, bucketCount), box, keys);
}

void SpatialPolyHashTable::collectPolyHashKeys(const std::vector<Vec2f>& points, KeySet& keys) const {
  collectPolyHashKeys(boxOf(points.data(), points.size()), keys);
}

void SpatialPolyHashTable::collectPolyHashKeys(const std::vector<Vec3f>& points, KeySet& keys) const {
  collectPolyHashKeys(boxOf(points.data(), points.size()), keys);
}

// A plain box table has no meaning for a mesh id, so this and the following mesh overloads leave
// the set as it is. The derived tables read the id as a triangle or as a group.
void SpatialPolyHashTable::collectPolyHashKeys(MeshCPtr, const std::vector<unsigned>&, unsigned, unsigned,
                                               KeySet&) const {}
void SpatialPolyHashTable::collectPolyHashKeys(MeshCPtr, const std::vector<unsigned>&, unsigned,
                                               KeySet&) const {}
void SpatialPolyHashTable::collectPolyHashKeys(MeshCPtr, unsigned, unsigned, KeySet&) const {}
void SpatialPolyHashTable::collectPolyHashKeys(MeshCPtr, unsigned, KeySet&) const {}

// ---- SpatialTriangleHashTable -----------------------------------------------------------------

SpatialTriangleHashTable::SpatialTriangleHashTable(unsigned count, const Vec2f& o, float cell)
    : SpatialPolyHashTable(count, o, cell) {}

SpatialTriangleHashTable::SpatialTriangleHashTable(unsigned count, const Vec3f& o, float cell)
    : SpatialPolyHashTable(count, o, cell) {}

SpatialTriangleHashTable::~SpatialTriangleHashTable() = default;

// Stores the bounding box of the triangle, so the per-axis span limit of addPoly() applies here,
// whereas collectTriangleHashKeys() is bound by the total cell count.
void SpatialTriangleHashTable::addTriangle(const Vec2f& a, const Vec2f& b, const Vec2f& c, unsigned id) {
  const Vec2f pts[3] = {a, b, c};
  addPoly(boxOf(pts, 3), id);
}

void SpatialTriangleHashTable::addTriangle(const Vec3f& a, const Vec3f& b, const Vec3f& c, unsigned id) {
  const Vec3f pts[3] = {a, b, c};
  addPoly(boxOf(pts, 3), id);
}

// Each readable triangle is stored under its own index in the mesh, not under its position in the
// list. A null mesh adds nothing, and an index listed twice is stored twice.
void SpatialTriangleHashTable::addTriangles(MeshCPtr mesh, const std::vector<unsigned>& triangles) {
  if (!mesh) return;
  Vec3f p[3];
  for (unsigned t : triangles)
    if (trianglePoints(*mesh, t, p)) addTriangle(p[0], p[1], p[2], t);
}

void SpatialTriangleHashTable::addTriangles(MeshCPtr mesh) {
  if (!mesh) return;
  Vec3f p[3];
  for (unsigned t : mesh->triangles())
    if (trianglePoints(*mesh, t, p)) addTriangle(p[0], p[1], p[2], t);
}

void SpatialTriangleHashTable::addTexCoordTriangles(MeshCPtr mesh, const std::vector<unsigned>& triangles,
                                                    unsigned unit) {
  // A mesh without coordinates in this unit adds nothing, which is settled once here before going
  // through the triangles.
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  Vec2f uv[3];
  for (unsigned t : triangles)
    if (triangleUVs(*mesh, t, unit, uv)) addTriangle(uv[0], uv[1], uv[2], t);
}

void SpatialTriangleHashTable::addTexCoordTriangles(MeshCPtr mesh, unsigned unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  Vec2f uv[3];
  for (unsigned t : mesh->triangles())
    if (triangleUVs(*mesh, t, unit, uv)) addTriangle(uv[0], uv[1], uv[2], t);
}

void SpatialTriangleHashTable::collectTriangleHashKeys(const Vec2f& a, const Vec2f& b, const Vec2f& c,
                                                       KeySet& keys) const {
  triangleKeys(Grid(origin, cellSize, bucketCount), a, b, c, keys);
}

void SpatialTriangleHashTable::collectTriangleHashKeys(const Vec3f& a, const Vec3f& b, const Vec3f& c,
                                                       KeySet& keys) const {
  triangleKeys(Grid(origin, cellSize, bucketCount), a, b, c, keys);
}

// The id alone names the triangle, so the list is ignored and the call passes on to the overload
// without it.
void SpatialTriangleHashTable::collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>&, unsigned id,
                                                   unsigned unit, KeySet& keys) const {
  collectPolyHashKeys(std::move(mesh), id, unit, keys);
}

void SpatialTriangleHashTable::collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>&, unsigned id,
                                                   KeySet& keys) const {
  collectPolyHashKeys(std::move(mesh), id, keys);
}

void SpatialTriangleHashTable::collectPolyHashKeys(MeshCPtr mesh, unsigned id, unsigned unit,
                                                   KeySet& keys) const {
  Vec2f uv[3];
  // A null mesh or an unreadable triangle leaves the set unchanged, which the caller can't tell
  // from a triangle below the origin.
  if (mesh && triangleUVs(*mesh, id, unit, uv)) collectTriangleHashKeys(uv[0], uv[1], uv[2], keys);
}

void SpatialTriangleHashTable::collectPolyHashKeys(MeshCPtr mesh, unsigned id, KeySet& keys) const {
  Vec3f p[3];
  if (mesh && trianglePoints(*mesh, id, p)) collectTriangleHashKeys(p[0], p[1], p[2], keys);
}

// ---- SpatialTriangleGroupHashTable ------------------------------------------------------------

SpatialTriangleGroupHashTable::SpatialTriangleGroupHashTable(unsigned count, const Vec2f& o, float cell)
    : SpatialPolyHashTable(count, o, cell) {}

SpatialTriangleGroupHashTable::SpatialTriangleGroupHashTable(unsigned count, const Vec3f& o, float cell)
    : SpatialPolyHashTable(count, o, cell) {}

SpatialTriangleGroupHashTable::~SpatialTriangleGroupHashTable() = default;

// Builds one box from those listed triangles that belong to group id and collects its keys. The
// qualified call goes straight to the base class's box version, without virtual dispatch or a
// search among the mesh overloads of this class.
void SpatialTriangleGroupHashTable::collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles,
                                                        unsigned id, unsigned unit, KeySet& keys) const {
  if (mesh) SpatialPolyHashTable::collectPolyHashKeys(groupUVBox(*mesh, triangles, id, unit), keys);
}

void SpatialTriangleGroupHashTable::collectPolyHashKeys(MeshCPtr mesh, const std::vector<unsigned>& triangles,
                                                        unsigned id, KeySet& keys) const {
  if (mesh) SpatialPolyHashTable::collectPolyHashKeys(groupBox(*mesh, triangles, id), keys);
}

// Goes through all triangles of the mesh on each call to find the group. When the caller already
// has the group's triangles, the list overload does less work.
void SpatialTriangleGroupHashTable::collectPolyHashKeys(MeshCPtr mesh, unsigned id, unsigned unit,
                                                        KeySet& keys) const {
  if (mesh) SpatialPolyHashTable::collectPolyHashKeys(groupUVBox(*mesh, mesh->triangles(), id, unit), keys);
}

void SpatialTriangleGroupHashTable::collectPolyHashKeys(MeshCPtr mesh, unsigned id, KeySet& keys) const {
  if (mesh) SpatialPolyHashTable::collectPolyHashKeys(groupBox(*mesh, mesh->triangles(), id), keys);
}

// The whole group becomes one box stored under the group id, so parts lying far apart also claim
// the cells between them. Each call scans the full mesh; for many groups
// addTexCoordTriangleGroups() needs a single pass.
void SpatialTriangleGroupHashTable::addTexCoordTriangleGroup(UVMeshCPtr mesh, unsigned group, unsigned unit) {
  if (mesh) addPoly(groupUVBox(*mesh, mesh->triangles(), group, unit), group);
}

namespace {
// One box per group over the triangles, each starting empty, in ascending group order.
template <class Range, class Extend, class Box>
std::map<unsigned, Box> boxesByGroup(const IRawMesh& m, const Range& triangles, Extend extend) {
  // The ordered map decides the order of insertion, so ids enter the buckets by ascending group
  // whatever the order of the triangles.
  std::map<unsigned, Box> boxes;
  for (unsigned t : triangles) {
    if (!m.isValidTriangle(t)) continue;
    // The first triangle of a group creates its box even if extend then finds no readable corners.
    // Such a box stays empty and addPoly() drops it.
    extend(boxes[m.getTriangleGroupId(t)], t);
  }
  return boxes;
}
}  // namespace

void SpatialTriangleGroupHashTable::addTexCoordTriangleGroups(UVMeshCPtr mesh,
                                                              const std::vector<unsigned>& triangles,
                                                              unsigned unit) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  // Does nothing for a triangle whose UV corners can't be read, so the rest of its group still
  // counts.
  auto extend = [&m, unit](Box2f& box, unsigned t) {
    Vec2f uv[3];
    if (triangleUVs(m, t, unit, uv))
      for (const Vec2f& p : uv) box.extend(p);
  };
  // The box type appears in no parameter of boxesByGroup() and can't be deduced; as it comes last,
  // all three template arguments are spelled out.
  for (const auto& [group, box] :
       boxesByGroup<std::vector<unsigned>, decltype(extend), Box2f>(m, triangles, extend))
    addPoly(box, group);
}

void SpatialTriangleGroupHashTable::addTexCoordTriangleGroups(UVMeshCPtr mesh, unsigned unit) {
  if (!mesh) return;
  // Copies the triangle indices into a list so that the list overload does the grouping for both
  // cases.
  std::vector<unsigned> all;
  all.reserve(mesh->numTriangles());
  for (unsigned t : mesh->triangles()) all.push_back(t);
  // The mesh pointer is moved last, after its triangles have been read, and is not used again
  // here.
  addTexCoordTriangleGroups(std::move(mesh), all, unit);
}

void SpatialTriangleGroupHashTable::addTriangleGroup(UVMeshCPtr mesh, unsigned group) {
  if (mesh) addPoly(groupBox(*mesh, mesh->triangles(), group), group);
}

// Groups by 3D points in one pass, then adds one box per group. A listed triangle that is invalid
// is skipped, and a group without listed triangles is not added.
void SpatialTriangleGroupHashTable::addTriangleGroups(UVMeshCPtr mesh,
                                                      const std::vector<unsigned>& triangles) {
  if (!mesh) return;
  const IRawMesh& m = *mesh;
  auto extend = [&m](Box3f& box, unsigned t) {
    Vec3f p[3];
    if (trianglePoints(m, t, p))
      for (const Vec3f& q : p) box.extend(q);
  };
  for (const auto& [group, box] :
       boxesByGroup<std::vector<unsigned>, decltype(extend), Box3f>(m, triangles, extend))
    addPoly(box, group);
}

// As with the UV version, the full index list is gathered first and handed on, so both ways of
// calling share one grouping step.
void SpatialTriangleGroupHashTable::addTriangleGroups(UVMeshCPtr mesh) {
  if (!mesh) return;
  std::vector<unsigned> all;
  all.reserve(mesh->numTriangles());
  for (unsigned t : mesh->triangles()) all.push_back(t);
  addTriangleGroups(std::move(mesh), all);
}

}  // namespace orb::uv
