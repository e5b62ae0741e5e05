/*
 * Stores and edits an indexed triangle mesh whose points and triangles live in slots. Removal only
 * clears a slot's valid flag, so ids stay stable and the parallel arrays keep their length. The
 * editing methods of IRawMesh work on the storage reached through d(), which RawMesh binds to its
 * own member and RawMeshBase to that of a shared mesh. Each edit updates the back references first
 * and then, if neighbour information exists, repairs the affected point pairs from them. Optional
 * attribute arrays have a flag each and grow with the triangles or points only while that flag is
 * set.
 */
#include "polykit/RawMesh.h"

#include <algorithm>

namespace orb::geometry {

namespace {
// Largest number of triangle slots whose half-edge ids stay below the neighbour markers.
constexpr unsigned kMaxTriangleSlots = IRawMesh::MIN_MARKER / 3;

// Moves a cached largest valid id down past ids that are no longer valid (ids are never reused, so
// every id is passed over at most once).
template <class V>
void lowerMaxValid(unsigned& maxValid, const V& valid) {
  while (maxValid != kInvalidId && !valid[maxValid]) maxValid = maxValid == 0 ? kInvalidId : maxValid - 1;
}
}  // namespace

// ---- IRawMesh: lifetime -----------------------------------------------------------------------

IRawMesh::~IRawMesh() = default;

// Empty here; RawMesh returns a shared pointer to itself when it has one.
std::shared_ptr<RawMesh> IRawMesh::rawMesh() const { return {}; }

// Passes on the new total slot counts, removed slots included, not the number of elements added.
// Does nothing when no mesh is bound.
void IRawMesh::notifyGrown(bool points, bool triangles) {
  if (!m_mesh) return;
  if (points) m_mesh->ownerGrown(ArrayOwner::Points, pointSlots());
  if (triangles) m_mesh->ownerGrown(ArrayOwner::Triangles, triangleSlots());
}

// ---- points and triangles ---------------------------------------------------------------------

void IRawMesh::lowerMaxValidIds() {
  MeshData& m = d();
  lowerMaxValid(m.maxValidPoint, m.pointValid);
  lowerMaxValid(m.maxValidTriangle, m.triangleValid);
}

// Changes capacity only; no slots are added. Optional arrays are reserved just when they exist.
void IRawMesh::reservePoints(unsigned n) {
  MeshData& m = d();
  m.points.reserve(n);
  m.pointValid.reserve(n);
  m.backRefs.reserve(n);
  if (m.hasPointFeatures) m.pointFeatures.reserve(n);
  if (m_mesh) m_mesh->ownerReserve(ArrayOwner::Points, n);
}

void IRawMesh::reserveTriangles(unsigned n) {
  MeshData& m = d();
  m.triangles.reserve(n);
  m.triangleValid.reserve(n);
  for (auto& set : m.texCoords)
    if (set.exists) set.indices.reserve(n);
  // Normal indices, edge features and twins hold three entries per triangle, whereas texture
  // indices hold one Vec3u per triangle.
  if (m.hasNormalIndices) m.normalIndices.reserve(3 * std::size_t(n));
  for (unsigned u = 0; u < kNumTextureUnits; ++u)
    if (m.hasChartIdx[u]) m.chartIdx[u].reserve(n);
  if (m.hasEdgeFeatures) m.edgeFeatures.reserve(3 * std::size_t(n));
  if (m.hasTriangleFeatures) m.triangleFeatures.reserve(n);
  if (m.hasFaceIdx) m.faceIdx.reserve(n);
  if (m.hasTriangleGroupIds) m.triangleGroupIds.reserve(n);
  if (m.hasNeighbors) m.twins.reserve(3 * std::size_t(n));
  if (m_mesh) m_mesh->ownerReserve(ArrayOwner::Triangles, n);
}

void IRawMesh::appendPointSlot(const Vec3f& p) {
  MeshData& m = d();
  m.points.push_back(p);
  m.pointValid.push_back(1);
  // A new slot is valid and has the highest id, so no search is needed.
  m.maxValidPoint = static_cast<unsigned>(m.points.size() - 1);
  m.backRefs.emplace_back();
  if (m.hasPointFeatures) m.pointFeatures.push_back(0);
  ++m.numValidPoints;
}

// Every per-triangle array that exists must grow here, otherwise its entries would no longer line
// up with the triangle ids. The three points must be valid, because they index backRefs directly.
// New twins are left at kInvalidId; addTriangle pairs them afterwards.
void IRawMesh::appendTriangleSlot(const Vec3u& t) {
  MeshData& m = d();
  const unsigned id = static_cast<unsigned>(m.triangles.size());
  m.triangles.push_back(t);
  m.triangleValid.push_back(1);
  m.maxValidTriangle = id;
  ++m.numValidTriangles;
  const Vec3u none(kInvalidId, kInvalidId, kInvalidId);
  for (auto& set : m.texCoords)
    if (set.exists) set.indices.push_back(none);
  if (m.hasNormalIndices) m.normalIndices.insert(m.normalIndices.end(), 3, kInvalidId);
  for (unsigned u = 0; u < kNumTextureUnits; ++u)
    if (m.hasChartIdx[u]) m.chartIdx[u].push_back(0);
  if (m.hasEdgeFeatures) m.edgeFeatures.insert(m.edgeFeatures.end(), 3, 0u);
  if (m.hasTriangleFeatures) m.triangleFeatures.push_back(0);
  if (m.hasFaceIdx) m.faceIdx.push_back(kInvalidId);
  if (m.hasTriangleGroupIds) m.triangleGroupIds.push_back(kInvalidId);
  if (m.hasNeighbors) m.twins.insert(m.twins.end(), 3, kInvalidId);
  // Half-edges of the newest triangle have the largest ids: appending keeps the lists ascending.
  m.backRefs[t.x].append(3 * id);
  // Half-edge 3 * id + k starts at corner k: triangle 4 owns half-edges 12, 13 and 14.
  m.backRefs[t.y].append(3 * id + 1);
  m.backRefs[t.z].append(3 * id + 2);
}

unsigned IRawMesh::addPoint(const Vec3f& p) {
  // Keeps every point id below kInvalidId, which is also the failure result.
  if (pointSlots() >= kInvalidId - 1) return kInvalidId;
  appendPointSlot(p);
  notifyGrown(true, false);
  return pointSlots() - 1;
}

unsigned IRawMesh::addTriangle(unsigned p0, unsigned p1, unsigned p2) {
  if (!isValidPoint(p0) || !isValidPoint(p1) || !isValidPoint(p2)) return kInvalidId;
  if (triangleSlots() >= kMaxTriangleSlots) return kInvalidId;
  appendTriangleSlot(Vec3u(p0, p1, p2));
  const unsigned t = triangleSlots() - 1;
  // Has to follow the append, since the repair finds the new half-edges through backRefs. A former
  // boundary edge can become a twin pair here, or a twin pair non-manifold.
  if (d().hasNeighbors) repairTriangleEdges(t);
  notifyGrown(false, true);
  return t;
}

bool IRawMesh::removeTriangle(unsigned t) {
  if (!isValidTriangle(t)) return false;
  MeshData& m = d();
  const Vec3u tr = m.triangles[t];
  // Unlinked before the repair below, so that the removed half-edges no longer count in their
  // groups. The corner ids stay in the slot.
  for (unsigned k = 0; k < 3; ++k) m.backRefs[tr[k]].remove(3 * t + k);
  m.triangleValid[t] = 0;
  --m.numValidTriangles;
  lowerMaxValid(m.maxValidTriangle, m.triangleValid);
  if (m.hasNeighbors) {
    for (unsigned k = 0; k < 3; ++k) m.twins[3 * t + k] = kInvalidId;
    // Regroups what is left on the three edges. With triangles 0 = (0,1,2) and 1 = (2,1,3),
    // half-edges 1 and 3 are twins; removing triangle 1 leaves half-edge 1 alone, so it becomes a
    // boundary.
    for (unsigned k = 0; k < 3; ++k) repairPointPair(tr[k], tr[(k + 1) % 3]);
  }
  return true;
}

bool IRawMesh::removePoint(unsigned p) {
  // A point that a valid triangle still uses is refused; its triangles have to be removed or moved
  // to other points first.
  if (!isValidPoint(p) || !d().backRefs[p].empty()) return false;
  d().pointValid[p] = 0;
  --d().numValidPoints;
  lowerMaxValid(d().maxValidPoint, d().pointValid);
  return true;
}

bool IRawMesh::setTriangle(unsigned t, const Vec3u& pts) {
  if (!isValidTriangle(t)) return false;
  if (!isValidPoint(pts.x) || !isValidPoint(pts.y) || !isValidPoint(pts.z)) return false;
  MeshData& m = d();
  // Copied before the slot is overwritten, because the old point pairs are needed for the repair.
  const Vec3u old = m.triangles[t];
  for (unsigned k = 0; k < 3; ++k)
    if (old[k] != pts[k]) {
      // Only corners that change move their half-edge to another point's list. The triangle need
      // not be the newest, so a sorted insert keeps the list ascending where a plain append might
      // not.
      m.backRefs[old[k]].remove(3 * t + k);
      m.backRefs[pts[k]].insertSorted(3 * t + k);
    }
  // Written before the repairs, which read the end points of half-edges from this array.
  m.triangles[t] = pts;
  if (m.hasNeighbors) {
    // Old pairs are regrouped as well as new ones. Changing (1,2,3) to (1,2,4) takes half-edges
    // away from the pairs 2-3 and 3-1, and their former partners need a new state.
    for (unsigned k = 0; k < 3; ++k) repairPointPair(old[k], old[(k + 1) % 3]);
    repairTriangleEdges(t);
  }
  return true;
}

// ---- texture coordinates --------------------------------------------------------------------

bool IRawMesh::createTexCoords(unsigned s) {
  if (s >= kNumTextureUnits) return false;
  MeshData::TexCoordSet& set = d().texCoords[s];
  if (set.exists) return true;
  set = MeshData::TexCoordSet();
  set.exists = true;
  // Triangles that already exist start without coordinates; kInvalidId marks a corner that has
  // none.
  set.indices.assign(triangleSlots(), Vec3u(kInvalidId, kInvalidId, kInvalidId));
  return true;
}

unsigned IRawMesh::addTexCoord(const Vec2f& uv, unsigned s) {
  // The set is created on first use, so this fails only for a unit out of range or a full set.
  if (!createTexCoords(s)) return kInvalidId;
  MeshData::TexCoordSet& set = d().texCoords[s];
  if (set.coords.size() >= kInvalidId - 1) return kInvalidId;
  set.coords.push_back(uv);
  set.valid.push_back(1);
  set.maxValid = static_cast<unsigned>(set.coords.size() - 1);
  ++set.numValid;
  return static_cast<unsigned>(set.coords.size() - 1);
}

bool IRawMesh::removeTexCoord(unsigned id, unsigned s) {
  if (!isValidTexCoord(id, s)) return false;
  MeshData::TexCoordSet& set = d().texCoords[s];
  // The coordinate keeps its slot, so the ids after it do not shift. Triangle indices are not
  // touched.
  set.valid[id] = 0;
  --set.numValid;
  lowerMaxValid(set.maxValid, set.valid);
  return true;
}

bool IRawMesh::deleteTexCoords(unsigned s) {
  if (!hasTexCoords(s)) return false;
  // Assigning an empty set drops coordinates, valid flags and triangle indices together, and
  // clears the exists flag.
  d().texCoords[s] = MeshData::TexCoordSet();
  return true;
}

void IRawMesh::setTexCoordIndices(unsigned t, const Vec3u& ids, unsigned s, bool /*updateNeighborInfo*/) {
  if (!createTexCoords(s) || t >= triangleSlots()) return;
  d().texCoords[s].indices[t] = ids;
}

// ---- normals ----------------------------------------------------------------------------------

unsigned IRawMesh::addNormal(const Vec3f& n) {
  MeshData& m = d();
  if (m.normals.size() >= kInvalidId - 1) return kInvalidId;
  m.normals.push_back(n);
  m.hasNormals = true;
  return static_cast<unsigned>(m.normals.size() - 1);
}

bool IRawMesh::createNormalIndices() {
  MeshData& m = d();
  if (m.hasNormalIndices) return true;
  m.hasNormalIndices = true;
  m.normalIndices.assign(3 * std::size_t(triangleSlots()), kInvalidId);
  return true;
}

void IRawMesh::setNormalIndices(unsigned t, const Vec3u& ids) {
  if (t >= triangleSlots()) return;
  // Must come before the pointer is taken, as creating the array allocates its storage. An
  // existing array is kept as it is.
  createNormalIndices();
  unsigned* n = d().normalIndices.data() + 3 * std::size_t(t);
  n[0] = ids.x;
  n[1] = ids.y;
  n[2] = ids.z;
}

bool IRawMesh::deleteNormals() {
  MeshData& m = d();
  // Read before the flags are cleared; true if either normals or normal indices were present.
  bool had = m.hasNormals || m.hasNormalIndices;
  m.hasNormals = false;
  m.hasNormalIndices = false;
  m.normals.clear();
  m.normals.shrink_to_fit();
  m.normalIndices.clear();
  m.normalIndices.shrink_to_fit();
  return had;
}

// ---- per-triangle, per-edge and per-point attributes ----------------------------------------

bool IRawMesh::createChartIdxArray(unsigned u) {
  if (u >= kNumTextureUnits) return false;
  MeshData& m = d();
  if (m.hasChartIdx[u]) return true;
  m.hasChartIdx[u] = true;
  m.chartIdx[u].assign(triangleSlots(), 0u);
  return true;
}

bool IRawMesh::deleteChartIdxArray(unsigned u) {
  if (!hasChartIdxArray(u)) return false;
  MeshData& m = d();
  m.hasChartIdx[u] = false;
  // Swapping with an empty temporary releases the memory at once, which clear() alone would not
  // do. The other delete methods for attribute arrays do the same.
  std::vector<unsigned>().swap(m.chartIdx[u]);
  return true;
}

// Largest chart id among valid triangles; removed ones keep their old entry but are skipped. The
// result is 0 without an array or without valid triangles, so 0 does not prove that a chart
// exists.
unsigned IRawMesh::getMaxChartId(unsigned u) const {
  if (!hasChartIdxArray(u)) return 0;
  const MeshData& m = d();
  unsigned best = 0;
  const std::size_t n = std::min(m.chartIdx[u].size(), m.triangleValid.size());
  for (std::size_t t = 0; t < n; ++t)
    if (m.triangleValid[t]) best = std::max(best, m.chartIdx[u][t]);
  return best;
}

bool IRawMesh::createEdgeFeatures() {
  MeshData& m = d();
  if (m.hasEdgeFeatures) return true;
  m.hasEdgeFeatures = true;
  // One value per half-edge, starting at 0, the same default that appendTriangleSlot gives to
  // later triangles.
  m.edgeFeatures.assign(3 * std::size_t(triangleSlots()), 0u);
  return true;
}

bool IRawMesh::deleteEdgeFeatures() {
  MeshData& m = d();
  if (!m.hasEdgeFeatures) return false;
  m.hasEdgeFeatures = false;
  std::vector<unsigned>().swap(m.edgeFeatures);
  return true;
}

bool IRawMesh::createTriangleFeatureArray() {
  MeshData& m = d();
  if (m.hasTriangleFeatures) return true;
  m.hasTriangleFeatures = true;
  m.triangleFeatures.assign(triangleSlots(), 0u);
  return true;
}

bool IRawMesh::deleteTriangleFeatureArray() {
  MeshData& m = d();
  if (!m.hasTriangleFeatures) return false;
  m.hasTriangleFeatures = false;
  std::vector<unsigned>().swap(m.triangleFeatures);
  return true;
}

bool IRawMesh::createPointFeatures() {
  MeshData& m = d();
  if (m.hasPointFeatures) return true;
  m.hasPointFeatures = true;
  m.pointFeatures.assign(pointSlots(), 0u);
  return true;
}

bool IRawMesh::deletePointStateFeatures() {
  MeshData& m = d();
  if (!m.hasPointFeatures) return false;
  m.hasPointFeatures = false;
  std::vector<unsigned>().swap(m.pointFeatures);
  return true;
}

bool IRawMesh::createTriangleFaceIdxArray() {
  MeshData& m = d();
  if (m.hasFaceIdx) return true;
  m.hasFaceIdx = true;
  // The default is kInvalidId rather than 0, because 0 could be a real index. Group ids follow the
  // same rule.
  m.faceIdx.assign(triangleSlots(), kInvalidId);
  return true;
}

bool IRawMesh::deleteTriangleFaceIdxArray() {
  MeshData& m = d();
  if (!m.hasFaceIdx) return false;
  m.hasFaceIdx = false;
  std::vector<unsigned>().swap(m.faceIdx);
  return true;
}

bool IRawMesh::createTriangleGroupIdArray() {
  MeshData& m = d();
  if (m.hasTriangleGroupIds) return true;
  m.hasTriangleGroupIds = true;
  m.triangleGroupIds.assign(triangleSlots(), kInvalidId);
  return true;
}

bool IRawMesh::deleteTriangleGroupIdArray() {
  MeshData& m = d();
  if (!m.hasTriangleGroupIds) return false;
  m.hasTriangleGroupIds = false;
  std::vector<unsigned>().swap(m.triangleGroupIds);
  return true;
}

// ---- RawMesh ----------------------------------------------------------------------------------

RawMesh::RawMesh(int kind) {
  m_store.kind = kind;
  // Points the inherited interface at this object's own storage; the IRawMesh methods reach their
  // data this way.
  bindStorage(&m_store, this);
}

RawMesh::RawMesh(const RawMesh& o)
    : IRawMesh(), ArrayContainer(o), std::enable_shared_from_this<RawMesh>(), m_store(o.m_store) {
  // The copy binds to its own m_store, not to that of the source, so edits to one mesh leave the
  // other alone.
  bindStorage(&m_store, this);
}

RawMesh& RawMesh::operator=(const RawMesh& o) {
  if (this != &o) {
    ArrayContainer::operator=(o);
    // Replaces the contents in place. The address of m_store does not change, so the existing
    // binding stays correct.
    m_store = o.m_store;
  }
  return *this;
}

RawMesh::~RawMesh() = default;

std::shared_ptr<RawMesh> RawMesh::rawMesh() const {
  // Gives an empty pointer if no shared_ptr owns this mesh, for example when it lives on the
  // stack. The cast is needed because a const method only gets a pointer to const.
  return std::const_pointer_cast<RawMesh>(weak_from_this().lock());
}

void RawMesh::clear() {
  const int kind = m_store.kind;
  m_store = MeshData();
  // The kind survives the reset; everything else in the storage, attribute flags included, returns
  // to its defaults.
  m_store.kind = kind;
  removeAllArrays();
}

// ---- RawMeshBase ------------------------------------------------------------------------------

RawMeshBase::RawMeshBase(std::shared_ptr<RawMesh> mesh) { setSharedMesh(std::move(mesh)); }

RawMeshBase::~RawMeshBase() = default;

void RawMeshBase::setSharedMesh(std::shared_ptr<RawMesh> mesh) {
  // A wrapper always has a mesh to forward to.
  if (!mesh) mesh = std::make_shared<RawMesh>(0);
  m_shared = std::move(mesh);
  // Binds to the storage inside the shared mesh, so edits through this wrapper are seen by every
  // other holder of that mesh. m_shared keeps the storage alive as long as the binding uses it.
  bindStorage(&m_shared->m_store, m_shared.get());
}

}  // namespace orb::geometry
