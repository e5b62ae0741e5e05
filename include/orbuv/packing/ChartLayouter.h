#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/unwrap/ChartLayoutStrategy.h"
#include "polykit/Math.h"

namespace orb::uv {

class ChartBoundaryInfo;

namespace detail {
// Key of the layouter's tables kept per (mesh, texture unit).
struct MeshUnitKey {
  const IUVMesh* mesh;
  unsigned unit;
  bool operator==(const MeshUnitKey& o) const { return mesh == o.mesh && unit == o.unit; }
};
struct MeshUnitKeyHash {
  std::size_t operator()(const MeshUnitKey& k) const {
    return std::hash<const void*>()(k.mesh) ^ (std::size_t(k.unit) * 0x9E3779B97F4A7C15ull);
  }
};
}  // namespace detail

// The UVs of a chart list, saved so that every packing pass can start from the same layout. Kept per
// (mesh, texture unit): charts of one mesh in two units do not share their saved UVs.
class ORBUV_API TexCoordBackUp {
 public:
  // Remembers the list (its charts are shared, not copied); nothing is saved yet.
  explicit TexCoordBackUp(const std::vector<std::shared_ptr<Chart>>& charts);
  // Saves the UV of every UV point of every listed chart (in the chart's mesh and unit); the table
  // of a (mesh, unit) grows to the mesh's maxUVPointId() + 1 entries, new entries (0, 0).
  void backup();
  // Writes the saved UV back to every UV point of every listed chart that was saved.
  void restore();
  // The same for the index-th listed chart only (an index past the list does nothing). Charts whose
  // UV points write disjoint texture coordinates may be restored at the same time.
  void restoreChart(std::size_t index);

 private:
  std::vector<std::shared_ptr<Chart>> m_charts;
  std::unordered_map<detail::MeshUnitKey, std::vector<orb::math::Vec2<float>>, detail::MeshUnitKeyHash>
      m_saved;
};

// The chart layouter: packs the charts of one or more UV meshes into texture atlases of a target
// pixel resolution, keeping a padding of whole pixels around every chart. Every chart is rasterised
// into per-column lower and upper bounds for each candidate rotation and dropped onto a per-atlas
// skyline at the cheapest column and rotation; the UV size of a pixel follows from a fill ratio that
// a bisection adjusts until the charts fit with little free space left. The UVs are changed in place
// and stay in UV units (one pixel = the last pixel size) unless the mode asks for the unit square.
//
// The placement search of each chart runs its rotations and column ranges on a thread pool with a
// deterministic reduction: any number of threads gives the same atlas.
class ORBUV_API ChartLayouter : public ChartLayoutStrategy {
 public:
  // Limit of the rotation rasters a chart holds; a run uses at most this many rotations.
  static constexpr unsigned kMaxRotations = 16;
  // Largest texture a run packs into: at most kMaxTextureSide pixels per side and kMaxTexels pixels
  // in all (32768 x 32768), and a padding of at most kMaxTextureSide pixels. Larger settings, and
  // enlargements beyond them, make layout fail with PackingFailed.
  static constexpr unsigned kMaxTextureSide = 65536;
  static constexpr std::uint64_t kMaxTexels = std::uint64_t(1) << 30;

  ChartLayouter();
  // Copies every setting and computed value, but starts with result 0 and without UV backup and
  // boundary info.
  ChartLayouter(const ChartLayouter& other);
  ChartLayouter& operator=(const ChartLayouter&) = delete;
  ~ChartLayouter() override;

  std::shared_ptr<ChartLayoutStrategy> clone() const override;
  // Keeps the stored resolution when either component is 0; the padding is always stored. The
  // result resolution follows until the next run.
  void setTargetResolution(const std::pair<unsigned, unsigned>& resolution, unsigned padding) override;
  // The resolution the last run packed at: the target resolution before any run; the enlarged one
  // after a run that set ResolutionChanged; the reduced one after a SinglePass run on a texture
  // larger than 512 pixels. The target resolution itself is never changed by a run.
  const std::pair<unsigned, unsigned>& getResultResolution() const override;
  // The padding the last run packed with (the reduced one after a SinglePass run on a texture larger
  // than 512 pixels); the configured padding before any run.
  unsigned getResultPadding() const { return m_resultPadding; }
  // Lays out the charts (their fixed flags mark the charts that stay) and returns the LayoutResult
  // bits. Writes "Start layouting N charts"; InvalidChartBounds (no UV changed) when a chart's UV box
  // is wider or taller than 1e10 or not finite, or a fixed chart has a non-finite UV; under
  // OptimizeScale TextureTooSmall (with a message) or ResolutionChanged when fewer than
  // (2 x padding + 1)^2 texels per chart are available; PackingFailed when the charts cannot be
  // packed (an empty list with a packing bit included); PackingFailed with a message and no UV
  // changed when the packing would need a texture or padding above the limits above (the texture
  // enlarged under AllowResolutionIncrease included); any number of atlases is accepted, and only
  // the atlases that receive a chart cost time and memory; Cancelled when the reporter asked to stop.
  // Charts without UV points and charts of group 0xFFFFFFFF are not placed. With several atlases the
  // unit's TriangleAtlas array receives every chart's atlas index.
  unsigned layout(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter) override;
  // 2 * (triangles / 100000) + 3.
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) override;
  // Mode, then target resolution and padding, number of atlases, rotation settings and scale ratio.
  // The record's reserved field is not read.
  virtual void setLayoutSettings(const LayoutSettings& settings);

  // Assigns the whole mode word.
  void setLayoutMode(unsigned mode);
  // Sets or clears the given mode bits.
  void enableLayoutMode(LayoutingMode bits, bool on);
  // Stores the maximum rotation and the number of fine rotations and derives the fine step and the
  // coarse rotation set from them. A maximum rotation that is not finite is ignored (nothing changes).
  void setRotationSettings(double maxRotation, unsigned steps);
  void setScaleRatio(double ratio);
  // Worker threads of the placement search and the rasterisation; 0 (the default) uses one per
  // hardware core (inside a job of UnwrapperMultiThreaded: the job's share of the driver's
  // threads), 1 runs on the calling thread. The result does not depend on it.
  void setNumThreads(unsigned threads) { m_numThreads = threads; }
  unsigned getNumThreads() const { return m_numThreads; }

  // Checks a finished layout of a unit; accepts every layout.
  static bool validateLayout(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned width, unsigned height,
                             unsigned padding);
  // Moves each chart so that the mean of its finite UVs lies at the origin. A chart without a finite
  // UV is left unchanged; empty entries are skipped.
  static void centerCharts(std::vector<std::shared_ptr<Chart>>& charts);
  // A picture of the chart's rotation-0 raster, padded by one pixel, at `texelsPerUnit` pixels per UV
  // unit: a new UV mesh whose triangles (z = 0) cover, column by column, the pixels between the
  // chart's outline and the padded bottom and top bounds, placed in the chart's UV frame. The chart's
  // area fields and its rotation rasters are recomputed; its UVs are not changed. The second
  // argument is not read. An empty mesh for a chart without UV points or a non-positive or
  // non-finite texel count.
  static std::shared_ptr<IUVMesh> getPaddedChartRaster(std::shared_ptr<Chart> chart, unsigned unused,
                                                       unsigned texelsPerUnit);

  unsigned getLayoutMode() const { return m_mode; }
  bool isLayoutModeEnabled(LayoutingMode bits) const { return (m_mode & bits) == unsigned(bits); }
  unsigned getLayoutResult() const { return m_result; }
  double getFractionalPadding() const { return m_fractionalPadding; }
  double getFractionalPaddingUV() const { return m_fractionalPaddingUV; }
  double getFillRatio() const { return m_fillRatio; }
  double getPixelSize() const { return m_pixelSize; }
  double getMaxRotation() const { return m_maxRotation; }
  unsigned getRotationSteps() const { return m_rotationSteps; }
  unsigned getCoarseRotationCount() const { return m_coarseRotationCount; }
  double getFineRotationStep() const { return m_fineRotationStep; }
  double getCoarseRotationStep() const { return m_coarseRotationStep; }
  double getScaleRatio() const { return m_scaleRatio; }

 protected:
  struct Run;
  friend struct Run;

  unsigned m_mode = 0;
  unsigned m_result = 0;
  double m_fractionalPadding = 0.0;
  double m_fractionalPaddingUV = 0.0;
  double m_fillRatio = 0.5;
  double m_pixelSize = 1.0;
  double m_maxRotation = 6.283185307179586;
  unsigned m_rotationSteps = 16;
  unsigned m_coarseRotationCount = 4;
  double m_fineRotationStep = 0.0625;
  double m_coarseRotationStep = 1.5707963267948966;
  double m_scaleRatio = 1.0;
  std::shared_ptr<TexCoordBackUp> m_uvBackup;
  std::shared_ptr<ChartBoundaryInfo> m_boundaryInfo;
  unsigned m_numThreads = 0;
  std::pair<unsigned, unsigned> m_resultResolution{256, 256};
  unsigned m_resultPadding = 1;
};

}  // namespace orb::uv
