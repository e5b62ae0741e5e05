#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/segmentation/Restriction.h"
#include "polykit/BitField.h"

namespace orb::uv {

// A restriction whose entities are regions of a chart: sets of chart triangles connected across
// edges that are not region borders. A region border is an edge whose mesh half-edge carries edge
// feature 1 (the face-boundary edges the driver marks before a run). Its half-edges are records,
// one per region and neighbouring region (or the mesh border), so a segmentation given this
// restriction cuts, grows and measures whole regions, and only cuts along region borders.
//
// setChart writes each region's id into the platform triangle-group array (created when missing);
// the edge splitting keeps the UV layer of one group together. Region ids are indices into the
// region list and are valid until the next setChart; record ids likewise.
//
// Ids passed to the queries must be region ids (below getMaxEntityId() + 1) or record ids of the
// current chart; other ids answer with the "none" value (false, 0, kInvalidId or nothing appended).
class ORBUV_API TriangleGroupRestriction : public Restriction {
 public:
  // One region of the current chart.
  struct ORBUV_API StronglyConnectedRegion {
    unsigned id = kInvalidId;         // its index in the region list
    std::vector<unsigned> triangles;  // its triangles, each once
    // Segmentation edge -> neighbouring region (kInvalidId: the mesh border; the region's own id for
    // a border edge with the region on both sides).
    std::map<unsigned, unsigned> borderNeighbours;
    // Neighbouring region -> segmentation edge: the same pairs the other way round (equal keys in
    // insertion order).
    std::multimap<unsigned, unsigned> neighbourEdges;
    // The region's feature distance, written by computeMaxFeatureDistance.
    double maxFeatureDistance = 0.0;
    std::vector<unsigned> halfedges;  // ids of its records
  };
  using RegionList = std::vector<std::shared_ptr<StronglyConnectedRegion>>;

  // One record: the border between a region and one neighbour.
  struct ORBUV_API SCRSegmentationHalfedge {
    unsigned region = kInvalidId;
    unsigned neighbour = kInvalidId;  // kInvalidId: the mesh border
    std::shared_ptr<IUVMesh> mesh;
    std::shared_ptr<StronglyConnectedRegion> regionPtr;
    unsigned textureUnit = kInvalidId;
    // Mean triangle feature distance along the border; -FLT_MAX until first asked for.
    mutable float borderFeatureDistance;

    SCRSegmentationHalfedge();
    // The border's mean triangle feature distance (computed on first use, then kept).
    float getBorderFeatureDistance() const;
  };
  using RecordList = std::vector<SCRSegmentationHalfedge>;

  // Walks the region ids in list order.
  class ORBUV_API FaceIteratorImpl : public Restriction::FaceIteratorImpl {
   public:
    explicit FaceIteratorImpl(std::shared_ptr<RegionList> regions);
    unsigned get() const override;
    void advance() override;
    bool atEnd() const override;

   private:
    std::shared_ptr<RegionList> regions;
    std::size_t index = 0;
  };

  // Orders records by their border feature distance, larger first; distances are compared
  // quantised to 1e-5, then by (region, neighbour) ascending. A strict weak ordering.
  class ORBUV_API InverseScrSegmentationHalfedgeCompareOperatorImpl
      : public Restriction::InverseSegmentationHalfedgeCompareOperatorImpl {
   public:
    InverseScrSegmentationHalfedgeCompareOperatorImpl(std::shared_ptr<IUVMesh> mesh, unsigned textureUnit,
                                                      std::shared_ptr<RecordList> records);
    bool operator()(unsigned a, unsigned b) const override;

   private:
    std::shared_ptr<RecordList> records;
  };

  TriangleGroupRestriction();
  ~TriangleGroupRestriction() override;

  // A new, unconfigured TriangleGroupRestriction.
  std::shared_ptr<Restriction> clone() const override;
  // Drops the regions, the records and the allowed segmentation edges of the current chart.
  void clear() override;
  // Stores the mesh and marks the half-edges of valid triangles that carry edge feature 1.
  void setRawMesh(std::shared_ptr<IUVMesh> mesh) override;
  // Marks the chart's segmentation edges that have a marked half-edge, builds its regions (writing
  // their ids into the triangle-group array), their borders and the records. Segmentation edges on
  // the mesh border that are region borders get segmentation-edge feature 8. When the platform
  // cannot create the triangle-group array the chart has no regions and no records.
  void setChart(std::shared_ptr<Chart> chart) override;
  bool hasRegions() const override;
  // A mesh half-edge that carries edge feature 1.
  bool isHalfedgeAllowed(unsigned halfedge) const override;
  // A segmentation edge of the current chart that lies on a region border (false for edges added
  // after setChart).
  bool isSegmentationEdgeAllowed(unsigned edge) const override;
  // Cuts the UV layout along the half-edges, keeping each triangle group's UV layer together.
  void splitEdges(std::vector<unsigned> const& halfedges) override;
  // Runs checkSegmentationConsistency (the answer is not used).
  void isSegmentationConsistent() override;
  bool isFaceBased() const override;
  // maxDistance becomes the largest region feature distance (0 without regions); each region's is
  // stored as its maxFeatureDistance. The records' cached border distances are dropped, since a
  // caller asks for this after computing new feature distances.
  void computeMaxFeatureDistance(double& maxDistance) override;
  // Number of regions - 1; kInvalidId without regions.
  unsigned getMaxEntityId() const override;
  InverseSegmentationHalfedgeCompareOperator getInverseSegmentationHalfedgeCompareOperator() const override;
  // Over the region ids in list order.
  ConstFaceIterator getFaceIterator() const override;
  // The largest triangle feature distance of the region (0 for none).
  double getFeatureDistance(unsigned region) const override;
  // No neighbouring region (the mesh border aside) has a larger maxFeatureDistance; needs
  // computeMaxFeatureDistance to have run.
  bool isFeatureDistanceMaximum(unsigned region) const override;
  // Appends the region's record ids.
  void collectHalfedges(unsigned region, std::vector<unsigned>& out) const override;
  // The record's region.
  unsigned getEntityOfHalfedge(unsigned record) const override;
  // The record's neighbour (kInvalidId for the mesh border).
  unsigned getOppositeEntity(unsigned record) const override;
  // Some segmentation edge between the record's region and neighbour has feature 1.
  bool isCutHalfedge(unsigned record) const override;
  // Removes feature 1 from all of those edges.
  void clearCutHalfedge(unsigned record) override;
  // The first of those edges; kInvalidId when there is none.
  unsigned getSegmentationEdge(unsigned record) const override;
  // Summed 3D area of the region's triangles.
  double getArea(unsigned region) const override;
  // The record borders the mesh.
  bool isBoundaryHalfedge(unsigned record) const override;
  // Summed 3D length of the record's segmentation edges.
  double getEdgeLength(unsigned record) const override;
  // Inserts all of the record's segmentation edges.
  void insertEdges(unsigned record, std::set<unsigned>& out) const override;
  // Appends the region's triangles.
  void collectFaces(unsigned region, std::vector<unsigned>& out) const override;

  // Builds the regions, then their border maps; nothing more when the regions cannot be built.
  virtual void buildRegionBoundaries();
  // Flood-fills the chart's triangles into regions (stale group ids of the chart's triangles are
  // reset first); false when the triangle-group array cannot be created.
  virtual bool buildStronglyConnectedRegions();
  // One record per region and distinct neighbour (ascending, the mesh border last).
  virtual void buildSegmentationHalfedges();

  // Whether all triangles of each region carry one chart index in the unit.
  bool checkSegmentationConsistency() const;

 protected:
  orb::geometry::BitField allowedSegmentationEdges;
  orb::geometry::BitField allowedHalfedges;
  std::shared_ptr<RegionList> regions;
  std::shared_ptr<RecordList> segmentationHalfedges;

 private:
  const StronglyConnectedRegion* regionAt(unsigned id) const;
  const SCRSegmentationHalfedge* recordAt(unsigned id) const;
  // Calls f(edge) for every segmentation edge between the record's region and its neighbour.
  template <class F>
  void forEachRecordEdge(unsigned record, F&& f) const;
  // Forgets the chart marks of the previous chart (only the entries it set).
  void resetChartMarks();

  // Per triangle slot: 0 not in the chart, 1 in the chart, 2 in the chart and taken into a region.
  std::vector<unsigned char> triangleMark;
  std::vector<unsigned> markedTriangles;
  std::vector<unsigned> allowedEdgeList;  // the set bits of allowedSegmentationEdges
};

}  // namespace orb::uv
