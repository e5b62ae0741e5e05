#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Array.h"
#include "polykit/ArrayContainer.h"
#include "polykit/Math.h"
#include "polykit/RawMesh.h"

namespace orb::uv {

using orb::geometry::kInvalidId;
using orb::geometry::kNumTextureUnits;

// Bit of a unit's UVPointFeatures that marks a pinned UV point.
constexpr unsigned kPinnedUVPoint = 2u;

// Iterator over the valid elements of a sparse table (segmentation edges), ascending by id.
// for (auto it = mesh->segmentationEdgesBegin(unit); it.valid(); ++it) { unsigned id = *it; ... }
template <class ArrayT>
class SegmentationEdgeIteratorT {
 public:
  SegmentationEdgeIteratorT() = default;
  explicit SegmentationEdgeIteratorT(ArrayT* edges)
      : m_edges(edges), m_id(edges ? edges->firstValid() : kInvalidId) {}

  bool valid() const { return m_id != kInvalidId; }
  bool stop() const { return m_id == kInvalidId; }
  // The segmentation edge id.
  unsigned operator*() const { return m_id; }
  unsigned id() const { return m_id; }
  SegmentationEdgeIteratorT& operator++() {
    POLYKIT_ASSERT(valid());
    m_id = m_edges->nextValid(m_id + 1);
    return *this;
  }
  // The two UV points of the current edge, smaller id first.
  unsigned first() const { return m_edges->template at<unsigned>(m_id, 0); }
  unsigned second() const { return m_edges->template at<unsigned>(m_id, 1); }
  ArrayT* array() const { return m_edges; }

 private:
  ArrayT* m_edges = nullptr;
  unsigned m_id = kInvalidId;
};

using SegmentationEdgeIterator = SegmentationEdgeIteratorT<orb::geometry::RawDataArray>;
using ConstSegmentationEdgeIterator = SegmentationEdgeIteratorT<const orb::geometry::RawDataArray>;

// The mesh the library's algorithms work on: the platform mesh interface extended by a UV layer.
// A UV point is one vertex of a unit's UV layout and belongs to one mesh point; per texture unit
// (0..7) the UV triangles name the UV point of every triangle corner; segmentation edges are the
// pairs of UV points joined by a triangle side. Everything lives in named arrays of the platform
// mesh, so every holder of that mesh sees it.
//
// Array operations share one pattern: create/delete/has return bool (false for a texture unit of
// 8 or more); create succeeds at once when the array exists; get/set access one element by id
// without any test (asserted in test builds).
class ORBUV_API IUVMesh : public virtual orb::geometry::IRawMesh {
 public:
  using ArrayID = orb::geometry::ArrayContainer::ArrayID;
  using RawDataArray = orb::geometry::RawDataArray;
  using RawMultiDataArray = orb::geometry::RawMultiDataArray;
  using List = orb::geometry::RawMultiDataArray::List;
  using Vec2f = orb::math::Vec2<float>;
  using Vec2d = orb::math::Vec2<double>;
  using Vec2u = orb::math::Vec2<unsigned>;
  using Vec3f = orb::math::Vec3<float>;
  using Vec3d = orb::math::Vec3<double>;
  using Vec3u = orb::math::Vec3<unsigned>;

  // Walks the corners (half-edges) of one UV point in one unit, in the order of its mesh point's
  // corner list: for (auto it = mesh->uvPointIterator(uv, unit); !it.stop(); ++it) use(*it);
  class ORBUV_API ConstUVPointIterator {
   public:
    ConstUVPointIterator() = default;
    // corners: the mesh point's corner list; uvTriangles: the unit's UV triangles (3 ids per triangle).
    ConstUVPointIterator(unsigned uv, orb::geometry::IdSpan corners, const RawDataArray* uvTriangles)
        : m_cur(0), m_end(corners.length()), m_uv(uv), m_corners(corners), m_uvTriangles(uvTriangles) {
      while (m_cur < m_end && !matches(m_cur)) ++m_cur;
    }

    // The current corner's half-edge id.
    unsigned operator*() const {
      POLYKIT_ASSERT(m_cur < m_end);
      return m_corners[m_cur];
    }
    unsigned operator->() const { return **this; }
    ConstUVPointIterator& operator++() {
      ++m_cur;
      while (m_cur < m_corners.length() && !matches(m_cur)) ++m_cur;
      return *this;
    }
    bool stop() const { return m_cur == m_end; }

   private:
    bool matches(unsigned i) const {
      unsigned corner = m_corners[i];
      POLYKIT_ASSERT(m_uvTriangles && corner / 3 < m_uvTriangles->numElements());
      return m_uvTriangles->template data<unsigned>()[corner] == m_uv;
    }

    unsigned m_cur = 0;
    unsigned m_end = 0;
    unsigned m_uv = kInvalidId;
    orb::geometry::IdSpan m_corners;
    const RawDataArray* m_uvTriangles = nullptr;
  };

  ~IUVMesh() override;

  // ---- mesh preparation ----------------------------------------------------------------------
  // Deletes the UV layer arrays this mesh attached or created (not those another holder of the
  // platform mesh made) and the platform's triangle group ids and triangle features; keeps
  // UVPointMappedIndex0, UVPointScalar, PointGeodesicValue, PointPredecessor and the TriangleDistortion and
  // TriangleAtlas arrays of every unit.
  virtual void reset() = 0;
  // Welds coincident points (exactly coincident first, then within tolerance), then splits shared
  // texture coordinates. Stops after a merge when cancel returns true.
  virtual void weldPoints(float tolerance, std::function<bool()> cancel = {}) = 0;
  // Gives every texture coordinate id of every set to one mesh point only.
  virtual void splitSharedTexCoords() = 0;
  // Sets the edge feature value on face borders and on the mesh boundary (needs face indices).
  virtual void createFaceBorderEdgeFeatures(unsigned feature) = 0;
  // The triangle's three point ids are not pairwise different.
  virtual bool isTriangleDegenerated(unsigned triangle) const = 0;
  // The half-edge starts and ends at the same point id.
  virtual bool isEdgeDegenerated(unsigned edge) const = 0;

  // ---- UV point table ------------------------------------------------------------------------
  // One UV point per valid mesh point, numbered 0, 1, ... in mesh point order.
  virtual bool createUVPointToPointMap() = 0;
  // Also deletes the UV triangles of every unit.
  virtual bool deleteUVPointToPointMap() = 0;
  virtual bool hasUVPointToPointMap() const = 0;
  virtual unsigned numUVPoints() const = 0;
  // Largest UV point id in use; kInvalidId when there is none.
  virtual unsigned maxUVPointId() const = 0;
  virtual void setPointOfUVPoint(unsigned uv, unsigned point) = 0;
  virtual unsigned getPointOfUVPoint(unsigned uv) const = 0;
  virtual const Vec3f& getPointPositionOfUVPoint(unsigned uv) const = 0;
  // A new UV point of the mesh point (a freed id first); arrays over UV points gain a default element.
  virtual unsigned addUVPoint(unsigned point) = 0;

  // ---- half-edge UV queries ------------------------------------------------------------------
  // Position (texture coordinate of set unit) of the UV point at the start / end of the half-edge.
  virtual const Vec2f& edgeStartUVPointTexCoord(unsigned edge, unsigned unit) const = 0;
  virtual unsigned edgeEndUVPoint(unsigned edge, unsigned unit) const = 0;
  virtual const Vec2f& edgeEndUVPointTexCoord(unsigned edge, unsigned unit) const = 0;

  // ---- fans ----------------------------------------------------------------------------------
  // True when every UV point passes isUVPointManifold (also when there is no UV point table).
  virtual bool checkManifoldUVPoints(unsigned unit) const = 0;
  // True when the fan around the UV point's mesh point has fewer than three UV cuts; else false
  // with the cut half-edge pairs appended to seamEdges. chart kInvalidId: the whole mesh.
  virtual bool isUVPointManifold(unsigned uv, unsigned unit, std::vector<unsigned>& seamEdges,
                                 unsigned chart = kInvalidId) const = 0;
  virtual std::vector<unsigned> collectNonManifoldUVPointEdges(unsigned unit,
                                                               unsigned chart = kInvalidId) const = 0;
  // Closes a hole given by its boundary half-edges; the UV point of the new mesh point, or
  // kInvalidId when nothing was changed.
  virtual unsigned fillSmallHole(const std::vector<unsigned>& boundaryEdges,
                                 std::vector<unsigned>& newTriangles, unsigned& newPoint) = 0;

  // ---- UV triangles --------------------------------------------------------------------------
  // Creates the UV point table if needed; unless empty, fills the corners from the unit's texture
  // coordinates (one UV point per distinct texture coordinate id at a mesh point).
  virtual bool createUVTriangles(unsigned unit, bool empty = false) = 0;
  virtual bool deleteUVTriangles(unsigned unit) = 0;
  virtual bool hasUVTriangles(unsigned unit) const = 0;
  // The UV point of the corner (kInvalidId: none).
  virtual unsigned edgeUVPoint(unsigned edge, unsigned unit) const = 0;
  // Moves the corner to another UV point, keeping segmentation edges up to date; unless
  // keepTexCoords, the corner takes the texture coordinate id of the new UV point's first corner
  // (none included; a new coordinate at the corner's position only when the UV point has no corner
  // yet) and the triangle's other corners on the old UV point follow.
  virtual void setEdgeUVPoint(unsigned edge, unsigned uv, unsigned unit, bool keepTexCoords) = 0;
  // setEdgeUVPoint of the three corners with keepTexCoords true.
  virtual void setUVTriangle(unsigned triangle, unsigned uv0, unsigned uv1, unsigned uv2, unsigned unit) = 0;
  // The UV point has a corner in the unit; unit kInvalidId: in any unit that has UV triangles.
  virtual bool isUVPointUsed(unsigned uv, unsigned unit) const = 0;
  virtual bool edgesShareUVPoint(unsigned edgeA, unsigned edgeB, unsigned unit) const = 0;
  // The identity of the unit's UV triangles; the null identity for a unit of 8 or more.
  virtual ArrayID getUVTrianglesArrayID(unsigned unit) const = 0;
  // Stops at once for a unit of 8 or more.
  virtual ConstUVPointIterator uvPointIterator(unsigned uv, unsigned unit) const = 0;

  // ---- UV positions --------------------------------------------------------------------------
  // Texture coordinate of set unit at the UV point's first corner. Without a corner: a scratch
  // value of this mesh (reset to (0, 0)); use getUVPointTexCoordId to test.
  virtual Vec2f& getUVPointTexCoord(unsigned uv, unsigned unit) = 0;
  virtual const Vec2f& getUVPointTexCoord(unsigned uv, unsigned unit) const = 0;
  // Texture coordinate id at the first corner; kInvalidId without a corner.
  virtual unsigned getUVPointTexCoordId(unsigned uv, unsigned unit) const = 0;
  // Writes the position at every corner of the UV point.
  virtual void setUVPointTexCoord(unsigned uv, const Vec2f& position, unsigned unit) = 0;
  // Every corner's UV point maps to its mesh point, and all corners of a UV point share one chart.
  virtual bool validateUVPoints(unsigned unit) const = 0;

  // ---- segmentation edges --------------------------------------------------------------------
  virtual bool createSegmentationEdges(unsigned unit) = 0;
  virtual bool deleteSegmentationEdges(unsigned unit) = 0;
  // unit kInvalidId: any unit has the table.
  virtual bool hasSegmentationEdges(unsigned unit) const = 0;
  // The two UV points, smaller id first.
  virtual Vec2u getSegmentationEdge(unsigned id, unsigned unit) const = 0;
  // The count and the largest id (0 and kInvalidId for a unit of 8 or more).
  virtual unsigned numSegmentationEdges(unsigned unit) const = 0;
  virtual unsigned maxSegmentationEdgeId(unsigned unit) const = 0;
  // Placed on the first valid edge; stops at once for a unit of 8 or more.
  virtual SegmentationEdgeIterator segmentationEdgesBegin(unsigned unit) = 0;
  virtual ConstSegmentationEdgeIterator segmentationEdgesBegin(unsigned unit) const = 0;
  // The segmentation edge of a half-edge (needs the back references); kInvalidId for a unit of 8
  // or more, as for the overload below.
  virtual unsigned findSegmentationEdge(unsigned edge, unsigned unit) const = 0;
  // The first segmentation edge of uvA's back references ending at uvB; kInvalidId if none or uvA == uvB.
  virtual unsigned findSegmentationEdge(unsigned uvA, unsigned uvB, unsigned unit) const = 0;
  virtual float getSegmentationEdgeSquaredLength(unsigned id, unsigned unit) const = 0;

  // ---- back references -----------------------------------------------------------------------
  virtual bool createSegmentationEdgeBackRefs(unsigned unit) = 0;
  virtual bool deleteSegmentationEdgeBackRefs(unsigned unit) = 0;
  virtual bool hasSegmentationEdgeBackRefs(unsigned unit) const = 0;
  virtual bool buildSegmentationEdgeBackRefs(unsigned unit) = 0;
  // Segmentation edges ending at the UV point.
  virtual const List& getSegmentationEdgeBackRefs(unsigned uv, unsigned unit) const = 0;
  virtual bool createSegmentationEdgeToEdgeBackRefs(unsigned unit) = 0;
  virtual bool deleteSegmentationEdgeToEdgeBackRefs(unsigned unit) = 0;
  virtual bool hasSegmentationEdgeToEdgeBackRefs(unsigned unit) const = 0;
  virtual bool buildSegmentationEdgeToEdgeBackRefs(unsigned unit) = 0;
  // Half-edges along the segmentation edge: first those from its first to its second UV point.
  virtual const List& getSegmentationEdgeToEdgeBackRefs(unsigned id, unsigned unit) const = 0;
  virtual bool validateSegmentationEdges(unsigned unit) const = 0;

  // ---- segmentation edge features ------------------------------------------------------------
  virtual bool createSegmentationEdgeFeatures(unsigned unit) = 0;
  virtual bool deleteSegmentationEdgeFeatures(unsigned unit) = 0;
  virtual bool hasSegmentationEdgeFeatures(unsigned unit) const = 0;
  virtual void setSegmentationEdgeFeature(unsigned id, unsigned value, unsigned unit) = 0;
  virtual void addSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) = 0;
  virtual void removeSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) = 0;
  virtual bool checkSegmentationEdgeFeature(unsigned id, unsigned bits, unsigned unit) const = 0;
  virtual unsigned getSegmentationEdgeFeature(unsigned id, unsigned unit) const = 0;

  // ---- geodesic distances (per UV point) -----------------------------------------------------
  // Fails without creating anything when there is no UV point table.
  virtual bool createGeodesicDistances(unsigned unit) = 0;
  virtual bool deleteGeodesicDistances(unsigned unit) = 0;
  virtual bool hasGeodesicDistances(unsigned unit) const = 0;
  // The platform array, looked up by its identity each time (null when missing or unit >= 8).
  virtual RawDataArray* getGeodesicDistances(unsigned unit) = 0;
  virtual const RawDataArray* getGeodesicDistances(unsigned unit) const = 0;
  // The null identity for a unit of 8 or more.
  virtual ArrayID getGeodesicDistancesArrayID(unsigned unit) const = 0;
  virtual void setGeodesicDistance(unsigned uv, float distance, unsigned unit) = 0;
  virtual float getGeodesicDistance(unsigned uv, unsigned unit) const = 0;

  // ---- pinning (bit value 2 of UVPointFeatures) ----------------------------------------------
  // True when the pin state changed.
  virtual bool setUVPointPinned(unsigned uv, bool pinned, unsigned unit) = 0;
  virtual bool isUVPointPinned(unsigned uv, unsigned unit) const = 0;
  virtual bool hasPinnedUVPoints(unsigned unit) const = 0;
  // One bit per unit that has UV triangles and UV point features (bit 1 for the first such unit).
  virtual unsigned getEdgePinnedMask(unsigned edge) const = 0;
  virtual void setEdgePinnedMask(unsigned edge, unsigned mask) = 0;

  // ---- UV point features ---------------------------------------------------------------------
  virtual bool createUVPointFeatures(unsigned unit) = 0;
  virtual bool deleteUVPointFeatures(unsigned unit) = 0;
  virtual bool hasUVPointFeatures(unsigned unit) const = 0;
  virtual void setUVPointFeature(unsigned uv, unsigned value, unsigned unit) = 0;
  virtual void addUVPointFeature(unsigned uv, unsigned bits, unsigned unit) = 0;
  virtual void removeUVPointFeature(unsigned uv, unsigned bits, unsigned unit) = 0;
  virtual bool checkUVPointFeature(unsigned uv, unsigned bits, unsigned unit) const = 0;
  virtual unsigned getUVPointFeature(unsigned uv, unsigned unit) const = 0;

  // ---- UV point values -----------------------------------------------------------------------
  virtual bool createUVPointMappedIndex() = 0;
  virtual bool deleteUVPointMappedIndex() = 0;
  virtual bool hasUVPointMappedIndex() const = 0;
  virtual void setUVPointMappedIndex(unsigned uv, int index) = 0;
  virtual int getUVPointMappedIndex(unsigned uv) const = 0;
  // Writes -1 to every id 0..maxUVPointId(); false without the array.
  virtual bool resetUVPointMappedIndex() = 0;
  virtual bool createUVPointScalar() = 0;
  virtual bool deleteUVPointScalar() = 0;
  virtual bool hasUVPointScalar() const = 0;
  virtual void setUVPointScalar(unsigned uv, double value) = 0;
  virtual double getUVPointScalar(unsigned uv) const = 0;
  virtual bool resetUVPointScalar(double value) = 0;

  // ---- point values (per mesh point) ---------------------------------------------------------
  virtual bool createPointGeodesicValue() = 0;
  virtual bool deletePointGeodesicValue() = 0;
  virtual bool hasPointGeodesicValue() const = 0;
  virtual ArrayID getPointGeodesicValueArrayID() const = 0;
  virtual void setPointGeodesicValue(unsigned point, float value) = 0;
  virtual float getPointGeodesicValue(unsigned point) const = 0;
  virtual bool createPointPredecessor() = 0;
  virtual bool deletePointPredecessor() = 0;
  virtual bool hasPointPredecessor() const = 0;
  virtual ArrayID getPointPredecessorArrayID() const = 0;
  virtual void setPointPredecessor(unsigned point, unsigned predecessor) = 0;
  virtual unsigned getPointPredecessor(unsigned point) const = 0;

  // ---- per segmentation edge -----------------------------------------------------------------
  // Fails when the unit has no segmentation edge table.
  virtual bool createNormalDeviations(unsigned unit) = 0;
  virtual bool deleteNormalDeviations(unsigned unit) = 0;
  virtual bool hasNormalDeviations(unsigned unit) const = 0;
  virtual void setNormalDeviation(unsigned id, float deviation, unsigned unit) = 0;
  virtual float getNormalDeviation(unsigned id, unsigned unit) const = 0;

  // ---- per triangle --------------------------------------------------------------------------
  virtual bool createTriangleFeatureDistances(unsigned unit) = 0;
  virtual bool deleteTriangleFeatureDistances(unsigned unit) = 0;
  virtual bool hasTriangleFeatureDistances(unsigned unit) const = 0;
  virtual void setTriangleFeatureDistance(unsigned triangle, float distance, unsigned unit) = 0;
  virtual float getTriangleFeatureDistance(unsigned triangle, unsigned unit) const = 0;
  virtual bool createEdgeWeights() = 0;
  virtual bool deleteEdgeWeights() = 0;
  virtual ArrayID getEdgeWeightsArrayID() const = 0;
  virtual bool hasEdgeWeights() const = 0;
  virtual void setEdgeWeight(unsigned edge, double weight) = 0;
  virtual void setTriangleEdgeWeights(unsigned triangle, const Vec3d& weights) = 0;
  virtual double getEdgeWeight(unsigned edge) const = 0;

  // ---- triangle frames -----------------------------------------------------------------------
  // Creates the array and lays every non-degenerate triangle flat (first corner at the origin,
  // second on the positive x axis); triangles too small keep (DBL_MAX, DBL_MAX).
  virtual bool createTriangle2DPositions() = 0;
  virtual bool deleteTriangle2DPositions() = 0;
  virtual bool hasTriangle2DPositions() const = 0;
  virtual void setTriangle2DPositions(unsigned triangle, const Vec2d& p0, const Vec2d& p1,
                                      const Vec2d& p2) = 0;
  virtual void setEdge2DPosition(unsigned edge, const Vec2d& position) = 0;
  virtual std::array<Vec2d, 3> getTriangle2DPositions(unsigned triangle) const = 0;
  virtual const Vec2d& getEdge2DPosition(unsigned edge) const = 0;
  // False when any coordinate is DBL_MAX.
  virtual bool hasValidTriangle2DPositions(unsigned triangle) const = 0;
  virtual bool createTriangle2DRotations() = 0;
  virtual bool deleteTriangle2DRotations() = 0;
  virtual bool hasTriangle2DRotations() const = 0;
  virtual void setTriangle2DRotation(unsigned triangle, const Vec2d& rotation) = 0;
  // (cos, sin).
  virtual Vec2d& getTriangle2DRotation(unsigned triangle) = 0;
  virtual const Vec2d& getTriangle2DRotation(unsigned triangle) const = 0;

  // ---- distortion and atlas ------------------------------------------------------------------
  virtual bool createTriangleDistortion(unsigned unit) = 0;
  virtual bool deleteTriangleDistortion(unsigned unit) = 0;
  virtual bool hasTriangleDistortion(unsigned unit) const = 0;
  virtual void setTriangleDistortion(unsigned triangle, const Vec2d& distortion, unsigned unit) = 0;
  // (angle distortion, area distortion).
  virtual Vec2d& getTriangleDistortion(unsigned triangle, unsigned unit) = 0;
  virtual const Vec2d& getTriangleDistortion(unsigned triangle, unsigned unit) const = 0;
  // (1 - weight) * angle + weight * area, floored at 1e-5 and capped below maxValue when
  // maxValue > 1e-5; 1e-5 when no distortion was computed.
  virtual double getBlendedTriangleDistortion(unsigned triangle, double weight, double maxValue,
                                              unsigned unit) const = 0;
  virtual bool createTriangleAtlas(unsigned unit) = 0;
  virtual bool deleteTriangleAtlas(unsigned unit) = 0;
  virtual bool hasTriangleAtlas(unsigned unit) const = 0;
  virtual void setTriangleAtlas(unsigned triangle, unsigned atlas, unsigned unit) = 0;
  virtual unsigned getTriangleAtlas(unsigned triangle, unsigned unit) const = 0;

  // ---- triangle flag -------------------------------------------------------------------------
  // The triangle does not carry triangle feature 1.
  virtual bool isTriangleUnflagged(unsigned triangle) const = 0;

 protected:
  IUVMesh() = default;
  IUVMesh(const IUVMesh&) = delete;
  IUVMesh& operator=(const IUVMesh&) = delete;
};

using IUVMeshPtr = std::shared_ptr<IUVMesh>;
using IUVMeshConstPtr = std::shared_ptr<const IUVMesh>;

}  // namespace orb::uv
