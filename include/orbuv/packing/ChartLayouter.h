#pragma once

#include <memory>
#include <utility>

#include "orbuv/Export.h"
#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/unwrap/ChartLayoutStrategy.h"

namespace orb::uv {

class TexCoordBackUp;
class ChartBoundaryInfo;

// The chart layouter: packs the charts of one or more UV meshes into texture atlases of a target
// pixel resolution, keeping a padding of whole pixels around every chart. This class holds the
// settings (mode bits, rotations, scale ratio) and the state of a run.
//
// This build has no packing yet: layout() writes its start message, checks the chart bounds and,
// under OptimizeScale, the minimum texture size, and then leaves the UVs as they are. When the mode
// asks for packing (PackWithoutRotation, PackWithRotation) or for the area preprocessing
// (UseScaleRatio) it reports PackingFailed, so a caller never takes the untouched UVs for a packed
// atlas; with none of these bits it has nothing to do and returns 0.
class ORBUV_API ChartLayouter : public ChartLayoutStrategy {
 public:
  // Limit of the rotation rasters a chart holds; a run uses at most this many rotations.
  static constexpr unsigned kMaxRotations = 16;

  ChartLayouter();
  // Copies every setting and computed value, but starts with result 0 and without UV backup and
  // boundary info.
  ChartLayouter(const ChartLayouter& other);
  ChartLayouter& operator=(const ChartLayouter&) = delete;
  ~ChartLayouter() override;

  std::shared_ptr<ChartLayoutStrategy> clone() const override;
  const std::pair<unsigned, unsigned>& getResultResolution() const override;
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

  // Checks a finished layout of a unit; this build accepts every layout.
  static bool validateLayout(std::shared_ptr<IUVMesh> mesh, unsigned unit, unsigned width, unsigned height,
                             unsigned padding);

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
};

}  // namespace orb::uv
