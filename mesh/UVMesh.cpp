// Construction, attaching, the array cache and reset of the UV mesh.

#include "orbuv/mesh/UVMesh.h"

namespace orb::uv {

using arrays::Family;
using arrays::identity;
using arrays::Single;
using orb::geometry::ArrayMemBase;
using orb::geometry::RawArrayBase;
using orb::geometry::RawDataArray;
using orb::geometry::RawMultiDataArray;

IUVMesh::~IUVMesh() = default;

// ---- construction ----------------------------------------------------------------------------------

std::shared_ptr<orb::geometry::RawMesh> UVMesh::sharedMeshOf(const std::shared_ptr<IRawMesh>& mesh) {
  std::shared_ptr<RawMesh> shared = mesh ? mesh->rawMesh() : nullptr;
  return shared ? shared : std::make_shared<RawMesh>(0);
}

UVMesh::UVMesh() : UVMesh(0) {}

UVMesh::UVMesh(int n) : orb::geometry::RawMeshBase(std::make_shared<RawMesh>(n)) { m_raw = rawMesh().get(); }

UVMesh::UVMesh(const RawMesh& mesh) : orb::geometry::RawMeshBase(std::make_shared<RawMesh>(mesh)) {
  m_raw = rawMesh().get();
  attachAll();
}

UVMesh::UVMesh(std::shared_ptr<IRawMesh> mesh) : orb::geometry::RawMeshBase(sharedMeshOf(mesh)) {
  m_raw = rawMesh().get();
  attachAll();
}

UVMesh::~UVMesh() { reset(); }

void UVMesh::attachAll() {
  attach(m_uvPointToPointMap, identity(Single::UVPointToPointMap));
  attach(m_edgeWeights, identity(Single::EdgeWeights));
  attach(m_triangle2DPositions, identity(Single::Triangle2DPositions));
  attach(m_triangle2DRotations, identity(Single::Triangle2DRotations));
  attach(m_uvPointMappedIndex, identity(Single::UVPointMappedIndex0));
  attach(m_uvPointScalar, identity(Single::UVPointScalar));
  attach(m_pointGeodesicValue, identity(Single::PointGeodesicValue));
  attach(m_pointPredecessor, identity(Single::PointPredecessor));
  for (unsigned u = 0; u < kNumTextureUnits; ++u) {
    TextureUnitArrays& a = m_units[u];
    attach(a.uvTriangles, identity(Family::UVTriangles, u));
    attach(a.segmentationEdges, identity(Family::SegmentationEdges, u));
    // Lists are attached by the list lookup.
    attach(a.segmentationEdgeBackRefs, identity(Family::SegmentationEdgeBackRefs, u));
    attach(a.segmentationEdgeToEdgeBackRefs, identity(Family::SegmentationEdgeToEdgeBackRefs, u));
    attach(a.segmentationEdgeFeatures, identity(Family::SegmentationEdgeFeatures, u));
    attach(a.geodesicDistances, identity(Family::GeodesicDistances, u));
    attach(a.uvPointFeatures, identity(Family::UVPointFeatures, u));
    a.pinnedCount = countPins(a.uvPointFeatures);  // counts the pins of an attached array
    attach(a.normalDeviations, identity(Family::NormalDeviations, u));
    attach(a.triangleFeatureDistances, identity(Family::TriangleFeatureDistances, u));
    attach(a.triangleDistortion, identity(Family::TriangleDistortion, u));
    attach(a.triangleAtlas, identity(Family::TriangleAtlas, u));
  }
}

// ---- the cache ---------------------------------------------------------------------------------------

// The access pointer mirrors the platform mesh: another holder of the same platform mesh may have
// made, deleted or re-created an array, so the pointer is always replaced by the live lookup. An
// array this UV mesh had cached and that is gone now is dropped from its own set as well.
bool UVMesh::syncCache(RawDataArray*& cache, const ArrayID& id) const {
  cache = m_raw->getRawDataArray(id);
  if (!cache) m_cachedIds.erase(id.uuid);
  return cache != nullptr;
}

bool UVMesh::syncCache(RawMultiDataArray*& cache, const ArrayID& id) const {
  cache = m_raw->getRawMultiDataArray(id);
  if (!cache) m_cachedIds.erase(id.uuid);
  return cache != nullptr;
}

bool UVMesh::attach(RawDataArray*& cache, const ArrayID& id) {
  if (!syncCache(cache, id)) return false;
  m_cachedIds.insert(id.uuid);
  return true;
}

bool UVMesh::attach(RawMultiDataArray*& cache, const ArrayID& id) {
  if (!syncCache(cache, id)) return false;
  m_cachedIds.insert(id.uuid);
  return true;
}

int UVMesh::countPins(const RawDataArray* features) const {
  if (!features) return 0;
  int count = 0;
  const unsigned n = features->numElements();
  const RawDataArray* table = m_uvPointToPointMap;
  for (unsigned i = 0; i < n; ++i) {
    // Only valid UV points count; a freed slot's mark is not a pin.
    if (table && !table->isValid(i)) continue;
    if (features->at<unsigned>(i) & kPinnedUVPoint) ++count;
  }
  return count;
}

bool UVMesh::syncFeatures(unsigned unit) const {
  TextureUnitArrays& a = m_units[unit];
  RawDataArray* before = a.uvPointFeatures;
  syncCache(m_uvPointToPointMap, identity(Single::UVPointToPointMap));
  bool live = syncCache(a.uvPointFeatures, identity(Family::UVPointFeatures, unit));
  if (a.uvPointFeatures != before) a.pinnedCount = countPins(a.uvPointFeatures);
  return live;
}

namespace {

bool sameShape(const RawDataArray* a, ArrayMemBase::ComponentType type, unsigned componentBytes,
               unsigned numComponents, bool sparse) {
  return a->componentType() == type && a->componentSize() == componentBytes &&
         a->numComponents() == numComponents && a->isSparse() == sparse;
}

}  // namespace

RawDataArray* UVMesh::createPlain(RawDataArray*& cache, const ArrayID& id, unsigned type,
                                  unsigned numComponents, const void* defaultValue, bool sparse,
                                  bool* fresh) {
  const auto ctype = static_cast<ArrayMemBase::ComponentType>(type);
  // Triangle frames are made of 16-byte components (a Vec2<double> each).
  const unsigned bytes =
      ctype == ArrayMemBase::Bytes ? unsigned(sizeof(Vec2d)) : ArrayMemBase::componentSize(ctype);
  if (fresh) *fresh = false;
  if (syncCache(cache, id)) {
    // An array made by another holder of the platform mesh: use it when it has the expected layout.
    if (!sameShape(cache, ctype, bytes, numComponents, sparse)) {
      cache = nullptr;
      return nullptr;
    }
    m_cachedIds.insert(id.uuid);
    return cache;
  }
  RawDataArray* made = nullptr;
  if (ctype == ArrayMemBase::Bytes)
    made = m_raw->createArray(std::size_t(bytes), numComponents, defaultValue, id);
  else if (sparse)
    made = m_raw->createSparseArray(ctype, numComponents, defaultValue, id);
  else
    made = m_raw->createArray(ctype, numComponents, defaultValue, id);
  if (!made) return nullptr;
  attach(cache, id);
  if (fresh) *fresh = true;
  return cache;
}

RawMultiDataArray* UVMesh::createList(RawMultiDataArray*& cache, const ArrayID& id, bool* fresh) {
  if (fresh) *fresh = false;
  if (attach(cache, id)) return cache;
  if (!m_raw->createMultiArray(ArrayMemBase::List, 1, nullptr, id)) return nullptr;
  attach(cache, id);
  if (fresh) *fresh = true;
  return cache;
}

// Only an array that this UV mesh created or attached is deleted; one that another holder of the
// platform mesh freed in the meantime is dropped (not deleted twice), and one that another holder
// made stays.
bool UVMesh::deleteCached(RawDataArray*& cache, const ArrayID& id) {
  const bool cached = m_cachedIds.count(id.uuid) != 0;
  if (!syncCache(cache, id) || !cached) return false;
  cache = nullptr;
  m_cachedIds.erase(id.uuid);
  return m_raw->deleteArray(id);
}

bool UVMesh::deleteCached(RawMultiDataArray*& cache, const ArrayID& id) {
  const bool cached = m_cachedIds.count(id.uuid) != 0;
  if (!syncCache(cache, id) || !cached) return false;
  cache = nullptr;
  m_cachedIds.erase(id.uuid);
  return m_raw->deleteMultiArray(id);
}

// Arrays over UV points that outlived an earlier table (reset() keeps the UV point values, a plain
// deleteUVPointToPointMap() keeps all of them) lost their owner: connect them to the new table and
// give them one element per UV point, so that writes to the new ids stay in bounds. Per-unit arrays
// held values of the old UV points; they start again from their defaults.
void UVMesh::reconnectUVPointArrays() {
  RawDataArray* table = m_uvPointToPointMap;
  if (!table) return;
  auto adopt = [&](RawArrayBase* a, bool clearValues) {
    if (!a || a->owner() == table) return;
    a->resize(table->numElements());
    if (clearValues)
      for (unsigned i = 0; i < a->numElements(); ++i) a->resetElement(i);
    m_raw->connect(a, table);
  };
  adopt(m_raw->getRawDataArray(identity(Single::UVPointMappedIndex0)), false);
  adopt(m_raw->getRawDataArray(identity(Single::UVPointScalar)), false);
  for (unsigned u = 0; u < kNumTextureUnits; ++u) {
    adopt(m_raw->getRawDataArray(identity(Family::GeodesicDistances, u)), true);
    adopt(m_raw->getRawDataArray(identity(Family::UVPointFeatures, u)), true);
    adopt(m_raw->getRawMultiDataArray(identity(Family::SegmentationEdgeBackRefs, u)), true);
    syncFeatures(u);
    m_units[u].pinnedCount = countPins(m_units[u].uvPointFeatures);
  }
}

// The same for the arrays over one unit's segmentation edges after a new table was made; the
// back references of the UV points named edges of the old table and are cleared too.
void UVMesh::reconnectSegmentationEdgeArrays(unsigned unit) {
  RawDataArray* table = m_units[unit].segmentationEdges;
  if (!table) return;
  auto adopt = [&](RawArrayBase* a) {
    if (!a || a->owner() == table) return;
    a->resize(table->numElements());
    for (unsigned i = 0; i < a->numElements(); ++i) a->resetElement(i);
    m_raw->connect(a, table);
  };
  adopt(m_raw->getRawDataArray(identity(Family::SegmentationEdgeFeatures, unit)));
  adopt(m_raw->getRawMultiDataArray(identity(Family::SegmentationEdgeToEdgeBackRefs, unit)));
  adopt(m_raw->getRawDataArray(identity(Family::NormalDeviations, unit)));
  if (RawMultiDataArray* backRefs =
          m_raw->getRawMultiDataArray(identity(Family::SegmentationEdgeBackRefs, unit)))
    for (unsigned i = 0; i < backRefs->numElements(); ++i) backRefs->resetElement(i);
}

// ---- reset -------------------------------------------------------------------------------------------

void UVMesh::reset() {
  for (unsigned u = 0; u < kNumTextureUnits; ++u) {
    deleteUVTriangles(u);
    deleteSegmentationEdgeBackRefs(u);
    deleteSegmentationEdgeToEdgeBackRefs(u);
    deleteSegmentationEdgeFeatures(u);
    deleteGeodesicDistances(u);
    deleteUVPointFeatures(u);
    deleteNormalDeviations(u);
    deleteSegmentationEdges(u);
    deleteTriangleFeatureDistances(u);
  }
  deleteUVPointToPointMap();
  deleteEdgeWeights();
  m_raw->deleteTriangleGroupIdArray();
  m_raw->deleteTriangleFeatureArray();
  deleteTriangle2DPositions();
  deleteTriangle2DRotations();
}

}  // namespace orb::uv
