#pragma once

#include "orbuv/unwrap/StrategyTypes.h"

namespace orb::uv {

// Base of the segmentations: splits the triangles of one texture unit into charts. A segmentation
// leaves its result in `segmentation`: one chart per id in id order, chart 0 first.
class ORBUV_API SegmentationStrategy {
 public:
  // Result bit of apply that means the run was cancelled.
  static constexpr unsigned kCancelled = 2u;

  SegmentationStrategy();
  // Copies the unit and a clone of the restriction (none when there is none); the mesh, the charts
  // and the cut edges of the last run are not copied.
  SegmentationStrategy(const SegmentationStrategy& other);
  SegmentationStrategy& operator=(const SegmentationStrategy&) = delete;
  virtual ~SegmentationStrategy();

  virtual std::shared_ptr<SegmentationStrategy> clone() const = 0;
  virtual void setRawMesh(std::shared_ptr<IUVMesh> mesh);
  // Segments the mesh; the charts whose ids are fixed stay as they are. Bit value 2: cancelled.
  virtual unsigned apply(const std::set<unsigned>& fixedChartIds,
                         std::shared_ptr<UnwrapProgressReporter> reporter) = 0;
  virtual std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) = 0;

  void setTextureUnit(unsigned unit);
  const ChartList& getSegmentation() const { return segmentation; }
  const std::vector<unsigned>& getCutEdgeToMergeIds() const { return cutEdgeToMergeIds; }
  // Stores the restriction (shared, not cloned).
  void setRestriction(std::shared_ptr<Restriction> restriction);

  const std::shared_ptr<IUVMesh>& getRawMesh() const { return mesh; }
  unsigned getTextureUnit() const { return textureUnit; }
  const std::shared_ptr<Restriction>& getRestriction() const { return restriction; }

 protected:
  std::shared_ptr<IUVMesh> mesh;
  unsigned textureUnit = kInvalidId;
  std::shared_ptr<Restriction> restriction;
  ChartList segmentation;
  std::vector<unsigned> cutEdgeToMergeIds;
};

}  // namespace orb::uv
