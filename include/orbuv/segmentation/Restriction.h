#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Ids.h"

namespace orb::uv {

using orb::geometry::kInvalidId;

class Chart;
class IUVMesh;

// The region constraint a segmentation consults while it cuts one chart: which mesh half-edges and
// segmentation edges may be cut, and what the segmentation's atoms (entities) are. Here an entity
// is a mesh triangle and a half-edge a mesh half-edge; derived restrictions replace both by regions
// of triangles and the records on their borders.
//
// Use: setRawMesh and setTextureUnit once per run, then per chart setChart followed by queries.
// Queries trust the caller to pass ids of the current chart; ids outside the mesh answer with the
// "none" value (false, 0, kInvalidId or no insertion).
class ORBUV_API Restriction {
 public:
  // Walking state behind a face iterator: a chart and a position in its triangle vector.
  class ORBUV_API FaceIteratorImpl {
   public:
    explicit FaceIteratorImpl(std::shared_ptr<Chart> chart);
    virtual ~FaceIteratorImpl();
    // The triangle id at the position (kInvalidId at the end).
    virtual unsigned get() const;
    virtual void advance();
    virtual bool atEnd() const;

   protected:
    std::shared_ptr<Chart> chart;
    std::size_t position = 0;
  };

  // The handle callers hold; copies share one walking state.
  class ORBUV_API ConstFaceIterator {
   public:
    explicit ConstFaceIterator(std::shared_ptr<FaceIteratorImpl> impl);
    virtual ~ConstFaceIterator();
    // Both return the current entity id.
    virtual unsigned operator*() const;
    virtual unsigned operator->() const;
    virtual ConstFaceIterator& operator++();
    virtual bool atEnd() const;

   private:
    std::shared_ptr<FaceIteratorImpl> impl;
  };

  // Orders half-edges that have a segmentation edge by four keys, larger first: the largest
  // feature distance of the triangles on the other side, the larger geodesic distance of the
  // segmentation edge's UV points, the largest normal agreement with the other triangles, and the
  // largest geodesic distance at the corners of the other triangles; keys are compared quantised
  // to 1e-8, then half-edge ids ascending. A strict weak ordering (usable in a std::set). A
  // half-edge's keys are read when it is first compared and kept for the operator's life (and its
  // copies'), so the distances must not change while a set ordered by it is in use.
  class ORBUV_API InverseSegmentationHalfedgeCompareOperatorImpl {
   public:
    InverseSegmentationHalfedgeCompareOperatorImpl(std::shared_ptr<IUVMesh> mesh, unsigned textureUnit);
    virtual ~InverseSegmentationHalfedgeCompareOperatorImpl();
    virtual bool operator()(unsigned a, unsigned b) const;

    // The four keys of a half-edge (F, G, N, C), each a maximum starting at 0.
    struct Keys {
      double value[4] = {0.0, 0.0, 0.0, 0.0};
    };
    Keys computeKeys(unsigned halfedge) const;

   protected:
    std::shared_ptr<IUVMesh> mesh;
    unsigned textureUnit;

   private:
    // The quantised keys of the half-edges compared so far, in pages of consecutive half-edge ids
    // made on first use (memory follows the half-edges compared, lookups are two indexings).
    struct KeyPage;
    const Keys& quantisedKeys(unsigned halfedge) const;
    mutable std::vector<std::unique_ptr<KeyPage>> keyPages;
  };

  // The handle (copies share the Impl).
  class ORBUV_API InverseSegmentationHalfedgeCompareOperator {
   public:
    explicit InverseSegmentationHalfedgeCompareOperator(
        std::shared_ptr<InverseSegmentationHalfedgeCompareOperatorImpl> impl);
    virtual ~InverseSegmentationHalfedgeCompareOperator();
    virtual bool operator()(unsigned a, unsigned b) const;

   private:
    std::shared_ptr<InverseSegmentationHalfedgeCompareOperatorImpl> impl;
  };

  Restriction();
  virtual ~Restriction();

  // A new, unconfigured object of the same class (nothing copied).
  virtual std::shared_ptr<Restriction> clone() const;
  // Drops per-chart state (nothing in this class).
  virtual void clear();
  virtual void setRawMesh(std::shared_ptr<IUVMesh> mesh);
  virtual void setTextureUnit(unsigned textureUnit);
  // clear(), then stores the chart and indexes its triangles (getOppositeEntity answers from that
  // index; after editing the chart's triangle list in place, set the chart again).
  virtual void setChart(std::shared_ptr<Chart> chart);
  virtual bool hasRegions() const;
  // A half-edge of the mesh (false for an empty mesh).
  virtual bool isHalfedgeAllowed(unsigned halfedge) const;
  // A segmentation edge id of the unit (false when the unit has none).
  virtual bool isSegmentationEdgeAllowed(unsigned edge) const;
  // Cuts the unit's UV layout along the half-edges.
  virtual void splitEdges(std::vector<unsigned> const& halfedges);
  virtual void isSegmentationConsistent();
  virtual bool isFaceBased() const;
  // Leaves the value unchanged.
  virtual void computeMaxFeatureDistance(double& maxDistance);
  virtual unsigned getMaxEntityId() const;
  virtual InverseSegmentationHalfedgeCompareOperator getInverseSegmentationHalfedgeCompareOperator() const;
  // Over the chart's triangles in their order (at its end at once without a chart).
  virtual ConstFaceIterator getFaceIterator() const;
  virtual double getFeatureDistance(unsigned entity) const;
  // No triangle sharing a UV point with the entity has a larger feature distance.
  virtual bool isFeatureDistanceMaximum(unsigned entity) const;
  // Appends the triangle's half-edges whose two end points differ.
  virtual void collectHalfedges(unsigned entity, std::vector<unsigned>& out) const;
  virtual unsigned getEntityOfHalfedge(unsigned halfedge) const;
  // The triangle across the half-edge; kInvalidId at a boundary or non-manifold edge and when that
  // triangle is not in the current chart.
  virtual unsigned getOppositeEntity(unsigned halfedge) const;
  virtual bool isCutHalfedge(unsigned halfedge) const;
  virtual void clearCutHalfedge(unsigned halfedge);
  // The half-edge's segmentation edge, kInvalidId when none.
  virtual unsigned getSegmentationEdge(unsigned halfedge) const;
  virtual double getArea(unsigned entity) const;
  virtual bool isBoundaryHalfedge(unsigned halfedge) const;
  // 3D length of the half-edge's segmentation edge; 0 without one.
  virtual double getEdgeLength(unsigned halfedge) const;
  virtual void insertEdges(unsigned halfedge, std::set<unsigned>& out) const;
  virtual void collectFaces(unsigned entity, std::vector<unsigned>& out) const;

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
  std::shared_ptr<Chart> chart;

 private:
  bool isInCurrentChart(unsigned triangle) const;
  void indexChartTriangles() const;
  // Position of every triangle of the current chart in its triangle vector (none for the others),
  // over the mesh's triangle slots; only the entries of the indexed triangles are ever set, so
  // switching charts costs time in proportion to the charts. The index is rebuilt when the chart
  // object, the vector's storage or its length differ from those indexed, or when a triangle is
  // no longer at its recorded position.
  mutable std::vector<unsigned> chartPosition;
  mutable std::vector<unsigned> indexedTriangles;
  mutable const Chart* indexedChart = nullptr;
  mutable const unsigned* indexedData = nullptr;
  mutable std::size_t indexedSize = 0;
};

}  // namespace orb::uv
