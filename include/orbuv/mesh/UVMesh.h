#pragma once

#include <memory>
#include <set>

#include "orbuv/Export.h"
#include "orbuv/mesh/ArrayIdentities.h"
#include "orbuv/mesh/IUVMesh.h"
#include "polykit/RawMesh.h"

namespace orb::uv {

// The UV mesh: the UV layer of IUVMesh over a (shared or copied) platform mesh. Every IRawMesh
// operation forwards to that platform mesh. The UV mesh owns none of its arrays: they live on the
// platform mesh, and the UV mesh caches where they are. The destructor runs reset(), which removes
// the UV layer from the platform mesh (also when it is shared) but keeps the arrays reset() names.
//
// Construction:
//  - UVMesh(const RawMesh&): a copy of the mesh with its named arrays; later changes to either are
//    not shared. Existing UV arrays of the copy are attached.
//  - UVMesh(int n) / UVMesh(): a new empty RawMesh(n) (n = 0 by default); nothing attached.
//  - UVMesh(std::shared_ptr<IRawMesh>): shares the platform mesh that mesh->rawMesh() yields (another
//    UV mesh's mesh, or a RawMesh held by std::shared_ptr itself) and attaches its UV arrays. When
//    the pointer is empty or rawMesh() yields nothing, nothing is shared: the UV mesh is then the
//    same as UVMesh(0).
//
// The array pointers mirror the platform mesh: has, create and delete operations look the array up
// by its identity each time, so an array that another holder of the same platform mesh made,
// deleted or re-created is seen at once and a freed array is never used (the element accessors use
// the pointer found by the last of these operations). A create operation uses an array that exists
// already under its identity. Only the arrays that this UV mesh attached or created count as
// cached by it: its delete operations, reset() and the destructor remove those and no others.
//
// Attaching an existing UVPointFeatures array counts its pinned UV points, so the pinned count
// always agrees with the marks.
class ORBUV_API UVMesh : public IUVMesh, public orb::geometry::RawMeshBase {
 public:
  using RawMesh = orb::geometry::RawMesh;
  using IRawMesh = orb::geometry::IRawMesh;

  UVMesh();
  explicit UVMesh(int n);
  explicit UVMesh(const RawMesh& mesh);
  explicit UVMesh(std::shared_ptr<IRawMesh> mesh);
  ~UVMesh() override;

  UVMesh(const UVMesh&) = delete;
  UVMesh& operator=(const UVMesh&) = delete;

  // The platform mesh this UV mesh works on (never null).
  RawMesh& platformMesh() const { return *m_raw; }

  // ---- mesh preparation ----
  void reset() override;
  void weldPoints(float tolerance, std::function<bool()> cancel = {}) override;
  void splitSharedTexCoords() override;
  void createFaceBorderEdgeFeatures(unsigned feature) override;
  bool isTriangleDegenerated(unsigned triangle) const override;
  bool isEdgeDegenerated(unsigned edge) const override;

  // ---- UV point table ----
  bool createUVPointToPointMap() override;
  bool deleteUVPointToPointMap() override;
  bool hasUVPointToPointMap() const override;
  unsigned numUVPoints() const override;
  unsigned maxUVPointId() const override;
  void setPointOfUVPoint(unsigned uv, unsigned point) override;
  unsigned getPointOfUVPoint(unsigned uv) const override;
  const Vec3f& getPointPositionOfUVPoint(unsigned uv) const override;
  unsigned addUVPoint(unsigned point) override;

  // ---- half-edge UV queries ----
  const Vec2f& edgeStartUVPointTexCoord(unsigned edge, unsigned unit) const override;
  unsigned edgeEndUVPoint(unsigned edge, unsigned unit) const override;
  const Vec2f& edgeEndUVPointTexCoord(unsigned edge, unsigned unit) const override;

  // ---- fans ----
  bool checkManifoldUVPoints(unsigned unit) const override;
  bool isUVPointManifold(unsigned uv, unsigned unit, std::vector<unsigned>& seamEdges,
                         unsigned chart = kInvalidId) const override;
  std::vector<unsigned> collectNonManifoldUVPointEdges(unsigned unit,
                                                       unsigned chart = kInvalidId) const override;
  unsigned fillSmallHole(const std::vector<unsigned>& boundaryEdges, std::vector<unsigned>& newTriangles,
                         unsigned& newPoint) override;

  // ---- UV triangles ----
  bool createUVTriangles(unsigned unit, bool empty = false) override;
  bool deleteUVTriangles(unsigned unit) override;
  bool hasUVTriangles(unsigned unit) const override;
  unsigned edgeUVPoint(unsigned edge, unsigned unit) const override;
  void setEdgeUVPoint(unsigned edge, unsigned uv, unsigned unit, bool keepTexCoords) override;
  void setUVTriangle(unsigned triangle, unsigned uv0, unsigned uv1, unsigned uv2, unsigned unit) override;
  bool isUVPointUsed(unsigned uv, unsigned unit) const override;
  bool edgesShareUVPoint(unsigned edgeA, unsigned edgeB, unsigned unit) const override;
  ArrayID getUVTrianglesArrayID(unsigned unit) const override;
  ConstUVPointIterator uvPointIterator(unsigned uv, unsigned unit) const override;

  // ---- UV positions ----
  Vec2f& getUVPointTexCoord(unsigned uv, unsigned unit) override;
  const Vec2f& getUVPointTexCoord(unsigned uv, unsigned unit) const override;
  unsigned getUVPointTexCoordId(unsigned uv, unsigned unit) const override;
  void setUVPointTexCoord(unsigned uv, const Vec2f& position, unsigned unit) override;
  bool validateUVPoints(unsigned unit) const override;

  // ---- segmentation edges ----
  bool createSegmentationEdges(unsigned unit) override;
  bool deleteSegmentationEdges(unsigned unit) override;
  bool hasSegmentationEdges(unsigned unit) const override;
  Vec2u getSegmentationEdge(unsigned id, unsigned unit) const override;
  unsigned numSegmentationEdges(unsigned unit) const override;
  unsigned maxSegmentationEdgeId(unsigned unit) const override;
  SegmentationEdgeIterator segmentationEdgesBegin(unsigned unit) override;
  ConstSegmentationEdgeIterator segmentationEdgesBegin(unsigned unit) const override;
  unsigned findSegmentationEdge(unsigned edge, unsigned unit) const override;
  unsigned findSegmentationEdge(unsigned uvA, unsigned uvB, unsigned unit) const override;
  float getSegmentationEdgeSquaredLength(unsigned id, unsigned unit) const override;

  // ---- back references ----
  bool createSegmentationEdgeBackRefs(unsigned unit) override;
  bool deleteSegmentationEdgeBackRefs(unsigned unit) override;
  bool hasSegmentationEdgeBackRefs(unsigned unit) const override;
  bool buildSegmentationEdgeBackRefs(unsigned unit) override;
  const List& getSegmentationEdgeBackRefs(unsigned uv, unsigned unit) const override;
  bool createSegmentationEdgeToEdgeBackRefs(unsigned unit) override;
  bool deleteSegmentationEdgeToEdgeBackRefs(unsigned unit) override;
  bool hasSegmentationEdgeToEdgeBackRefs(unsigned unit) const override;
  bool buildSegmentationEdgeToEdgeBackRefs(unsigned unit) override;
  const List& getSegmentationEdgeToEdgeBackRefs(unsigned id, unsigned unit) const override;
  bool validateSegmentationEdges(unsigned unit) const override;

  // ---- segmentation edge features ----
  bool createSegmentationEdgeFeatures(unsigned unit) override;
  bool deleteSegmentationEdgeFeatures(unsigned unit) override;
  bool hasSegmentationEdgeFeatures(unsigned unit) const override;
  void setSegmentationEdgeFeature(unsigned id, unsigned value, unsigned unit) override;
  void addSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) override;
  void removeSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) override;
  bool checkSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) const override;
  unsigned getSegmentationEdgeFeature(unsigned id, unsigned unit) const override;

  // ---- geodesic distances ----
  bool createGeodesicDistances(unsigned unit) override;
  bool deleteGeodesicDistances(unsigned unit) override;
  bool hasGeodesicDistances(unsigned unit) const override;
  RawDataArray* getGeodesicDistances(unsigned unit) override;
  const RawDataArray* getGeodesicDistances(unsigned unit) const override;
  ArrayID getGeodesicDistancesArrayID(unsigned unit) const override;
  void setGeodesicDistance(unsigned uv, float distance, unsigned unit) override;
  float getGeodesicDistance(unsigned uv, unsigned unit) const override;

  // ---- pinning ----
  bool setUVPointPinned(unsigned uv, bool pinned, unsigned unit) override;
  bool isUVPointPinned(unsigned uv, unsigned unit) const override;
  bool hasPinnedUVPoints(unsigned unit) const override;
  unsigned getEdgePinnedMask(unsigned edge) const override;
  void setEdgePinnedMask(unsigned edge, unsigned mask) override;

  // ---- UV point features ----
  bool createUVPointFeatures(unsigned unit) override;
  bool deleteUVPointFeatures(unsigned unit) override;
  bool hasUVPointFeatures(unsigned unit) const override;
  void setUVPointFeature(unsigned uv, unsigned value, unsigned unit) override;
  void addUVPointFeature(unsigned uv, unsigned bits, unsigned unit) override;
  void removeUVPointFeature(unsigned uv, unsigned bits, unsigned unit) override;
  bool checkUVPointFeature(unsigned uv, unsigned bits, unsigned unit) const override;
  unsigned getUVPointFeature(unsigned uv, unsigned unit) const override;

  // ---- UV point values ----
  bool createUVPointMappedIndex() override;
  bool deleteUVPointMappedIndex() override;
  bool hasUVPointMappedIndex() const override;
  void setUVPointMappedIndex(unsigned uv, int index) override;
  int getUVPointMappedIndex(unsigned uv) const override;
  bool resetUVPointMappedIndex() override;
  bool createUVPointScalar() override;
  bool deleteUVPointScalar() override;
  bool hasUVPointScalar() const override;
  void setUVPointScalar(unsigned uv, double value) override;
  double getUVPointScalar(unsigned uv) const override;
  bool resetUVPointScalar(double value) override;

  // ---- point values ----
  bool createPointGeodesicValue() override;
  bool deletePointGeodesicValue() override;
  bool hasPointGeodesicValue() const override;
  ArrayID getPointGeodesicValueArrayID() const override;
  void setPointGeodesicValue(unsigned point, float value) override;
  float getPointGeodesicValue(unsigned point) const override;
  bool createPointPredecessor() override;
  bool deletePointPredecessor() override;
  bool hasPointPredecessor() const override;
  ArrayID getPointPredecessorArrayID() const override;
  void setPointPredecessor(unsigned point, unsigned predecessor) override;
  unsigned getPointPredecessor(unsigned point) const override;

  // ---- per segmentation edge ----
  bool createNormalDeviations(unsigned unit) override;
  bool deleteNormalDeviations(unsigned unit) override;
  bool hasNormalDeviations(unsigned unit) const override;
  void setNormalDeviation(unsigned id, float deviation, unsigned unit) override;
  float getNormalDeviation(unsigned id, unsigned unit) const override;

  // ---- per triangle ----
  bool createTriangleFeatureDistances(unsigned unit) override;
  bool deleteTriangleFeatureDistances(unsigned unit) override;
  bool hasTriangleFeatureDistances(unsigned unit) const override;
  void setTriangleFeatureDistance(unsigned triangle, float distance, unsigned unit) override;
  float getTriangleFeatureDistance(unsigned triangle, unsigned unit) const override;
  bool createEdgeWeights() override;
  bool deleteEdgeWeights() override;
  ArrayID getEdgeWeightsArrayID() const override;
  bool hasEdgeWeights() const override;
  void setEdgeWeight(unsigned edge, double weight) override;
  void setTriangleEdgeWeights(unsigned triangle, const Vec3d& weights) override;
  double getEdgeWeight(unsigned edge) const override;

  // ---- triangle frames ----
  bool createTriangle2DPositions() override;
  bool deleteTriangle2DPositions() override;
  bool hasTriangle2DPositions() const override;
  void setTriangle2DPositions(unsigned triangle, const Vec2d& p0, const Vec2d& p1, const Vec2d& p2) override;
  void setEdge2DPosition(unsigned edge, const Vec2d& position) override;
  std::array<Vec2d, 3> getTriangle2DPositions(unsigned triangle) const override;
  const Vec2d& getEdge2DPosition(unsigned edge) const override;
  bool hasValidTriangle2DPositions(unsigned triangle) const override;
  bool createTriangle2DRotations() override;
  bool deleteTriangle2DRotations() override;
  bool hasTriangle2DRotations() const override;
  void setTriangle2DRotation(unsigned triangle, const Vec2d& rotation) override;
  Vec2d& getTriangle2DRotation(unsigned triangle) override;
  const Vec2d& getTriangle2DRotation(unsigned triangle) const override;

  // ---- distortion and atlas ----
  bool createTriangleDistortion(unsigned unit) override;
  bool deleteTriangleDistortion(unsigned unit) override;
  bool hasTriangleDistortion(unsigned unit) const override;
  void setTriangleDistortion(unsigned triangle, const Vec2d& distortion, unsigned unit) override;
  Vec2d& getTriangleDistortion(unsigned triangle, unsigned unit) override;
  const Vec2d& getTriangleDistortion(unsigned triangle, unsigned unit) const override;
  double getBlendedTriangleDistortion(unsigned triangle, double weight, double maxValue,
                                      unsigned unit) const override;
  bool createTriangleAtlas(unsigned unit) override;
  bool deleteTriangleAtlas(unsigned unit) override;
  bool hasTriangleAtlas(unsigned unit) const override;
  void setTriangleAtlas(unsigned triangle, unsigned atlas, unsigned unit) override;
  unsigned getTriangleAtlas(unsigned triangle, unsigned unit) const override;

  // ---- triangle flag ----
  bool isTriangleUnflagged(unsigned triangle) const override;

 private:
  // Cached arrays of one texture unit (null when not attached).
  struct TextureUnitArrays {
    RawDataArray* uvTriangles = nullptr;
    RawDataArray* segmentationEdges = nullptr;
    RawMultiDataArray* segmentationEdgeBackRefs = nullptr;
    RawMultiDataArray* segmentationEdgeToEdgeBackRefs = nullptr;
    RawDataArray* segmentationEdgeFeatures = nullptr;
    RawDataArray* geodesicDistances = nullptr;
    RawDataArray* uvPointFeatures = nullptr;
    RawDataArray* normalDeviations = nullptr;
    RawDataArray* triangleFeatureDistances = nullptr;
    RawDataArray* triangleDistortion = nullptr;
    RawDataArray* triangleAtlas = nullptr;
    int pinnedCount = 0;
  };

  static std::shared_ptr<RawMesh> sharedMeshOf(const std::shared_ptr<IRawMesh>& mesh);
  void attachAll();
  int countPins(const RawDataArray* features) const;

  // Compare a cached array with the platform's lookup: refresh the cache to the live array under
  // the identity, or drop it when there is none. True when an array is cached afterwards.
  bool syncCache(RawDataArray*& cache, const ArrayID& id) const;
  bool syncCache(RawMultiDataArray*& cache, const ArrayID& id) const;
  // syncCache that also counts the array as cached by this UV mesh (attached or created by it).
  bool attach(RawDataArray*& cache, const ArrayID& id);
  bool attach(RawMultiDataArray*& cache, const ArrayID& id);
  // A create operation that finds its array: it is cached by this UV mesh from now on. True.
  bool keepCached(const ArrayID& id) {
    m_cachedIds.insert(id.uuid);
    return true;
  }
  // syncCache of a unit's UVPointFeatures that also recounts the pins when the array changed.
  bool syncFeatures(unsigned unit) const;
  // The common create step: attach an existing array (true, fresh = false) or create it
  // (fresh = true). Null on failure.
  RawDataArray* createPlain(RawDataArray*& cache, const ArrayID& id, unsigned type, unsigned numComponents,
                            const void* defaultValue, bool sparse, bool* fresh);
  RawMultiDataArray* createList(RawMultiDataArray*& cache, const ArrayID& id, bool* fresh);
  bool deleteCached(RawDataArray*& cache, const ArrayID& id);
  bool deleteCached(RawMultiDataArray*& cache, const ArrayID& id);
  // Connects the arrays over UV points / over one unit's segmentation edges that exist on the
  // platform mesh to a newly made owner table.
  void reconnectUVPointArrays();
  void reconnectSegmentationEdgeArrays(unsigned unit);

  void fillUVTriangles(unsigned unit);
  void fillSegmentationEdges(unsigned unit);
  // Keeps the unit's segmentation edges up to date when the corner at one end of half-edge h moves
  // from UV point oldUv to newUv; w is the UV point at h's other end.
  void followMovedCorner(unsigned h, unsigned w, unsigned oldUv, unsigned newUv, unsigned unit);
  unsigned addSegmentationEdge(unsigned a, unsigned b, unsigned unit);
  void removeUnusedUVPoint(unsigned uv);
  unsigned firstCorner(unsigned uv, unsigned unit) const;

  // Inline element access over cached arrays.
  unsigned& uvTri(unsigned edge, unsigned unit) const {
    POLYKIT_ASSERT(unit < kNumTextureUnits && m_units[unit].uvTriangles &&
                   edge / 3 < m_units[unit].uvTriangles->numElements());
    return m_units[unit].uvTriangles->data<unsigned>()[edge];
  }

  // Fields after the RawMeshBase part: UV point table, the eight units, the single arrays.
  mutable RawDataArray* m_uvPointToPointMap = nullptr;
  mutable TextureUnitArrays m_units[kNumTextureUnits];
  mutable RawDataArray* m_edgeWeights = nullptr;
  mutable RawDataArray* m_triangle2DPositions = nullptr;
  mutable RawDataArray* m_triangle2DRotations = nullptr;
  mutable RawDataArray* m_uvPointMappedIndex = nullptr;
  mutable RawDataArray* m_uvPointScalar = nullptr;
  mutable RawDataArray* m_pointGeodesicValue = nullptr;
  mutable RawDataArray* m_pointPredecessor = nullptr;
  // The arrays this UV mesh has cached (attached or created): the only ones its delete operations,
  // reset() and the destructor remove.
  mutable std::set<orb::geometry::WydUuid> m_cachedIds;

  RawMesh* m_raw = nullptr;        // the platform mesh (held by the RawMeshBase part)
  Vec2f m_noTexCoord{0.0f, 0.0f};  // scratch the writable form returns for a UV point without a corner
};

using UVMeshPtr = std::shared_ptr<UVMesh>;

}  // namespace orb::uv

// The inline hot accessors (queries and per-element reads and writes over the plain arrays).
#include "orbuv/mesh/UVMesh.ipp"
