#include "orbuv/packing/ChartLayouter.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "polykit/Log.h"
#include "polykit/QVXString.h"

namespace orb::uv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr float kMaxChartExtent = 1e10f;

// True when the UV box of the chart is wider or taller than the largest extent a layout accepts.
// A NaN extent passes, as in the comparison it stands for; a chart without UVs has an empty box.
bool hasInvalidBounds(const std::shared_ptr<Chart>& chart) {
  utils::UVBox2f box;
  utils::calculateChartBoundingBox(chart, box, orb::geometry::BitField());
  if (box.isEmpty()) return false;
  return box.max.x - box.min.x > kMaxChartExtent || box.max.y - box.min.y > kMaxChartExtent;
}

}  // namespace

ChartLayouter::ChartLayouter() = default;

ChartLayouter::ChartLayouter(const ChartLayouter& other)
    : ChartLayoutStrategy(other),
      m_mode(other.m_mode),
      m_result(0),
      m_fractionalPadding(other.m_fractionalPadding),
      m_fractionalPaddingUV(other.m_fractionalPaddingUV),
      m_fillRatio(other.m_fillRatio),
      m_pixelSize(other.m_pixelSize),
      m_maxRotation(other.m_maxRotation),
      m_rotationSteps(other.m_rotationSteps),
      m_coarseRotationCount(other.m_coarseRotationCount),
      m_fineRotationStep(other.m_fineRotationStep),
      m_coarseRotationStep(other.m_coarseRotationStep),
      m_scaleRatio(other.m_scaleRatio) {}

ChartLayouter::~ChartLayouter() = default;

std::shared_ptr<ChartLayoutStrategy> ChartLayouter::clone() const {
  return std::make_shared<ChartLayouter>(*this);
}

const std::pair<unsigned, unsigned>& ChartLayouter::getResultResolution() const { return targetResolution; }

std::uint64_t ChartLayouter::getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) {
  const std::uint64_t triangles = mesh ? mesh->numTriangles() : 0;
  return 2 * (triangles / 100000) + 3;
}

void ChartLayouter::setLayoutSettings(const LayoutSettings& settings) {
  m_mode = settings.mode;
  setTargetResolution(settings.resolution, settings.padding);
  setNumAtlases(settings.numAtlases);
  setRotationSettings(settings.maxRotation, settings.rotationSteps);
  m_scaleRatio = settings.scaleRatio;
}

void ChartLayouter::setLayoutMode(unsigned mode) { m_mode = mode; }

void ChartLayouter::enableLayoutMode(LayoutingMode bits, bool on) {
  if (on)
    m_mode |= bits;
  else
    m_mode &= ~unsigned(bits);
}

void ChartLayouter::setRotationSettings(double maxRotation, unsigned steps) {
  if (!std::isfinite(maxRotation)) return;
  m_maxRotation = maxRotation;
  m_rotationSteps = steps;

  // Fine rotations: a full turn is divided into `steps` parts (the last rotation would repeat the
  // first); a smaller range is covered end to end.
  if (steps > 0) {
    if (kTwoPi - maxRotation < std::numeric_limits<double>::epsilon())
      m_fineRotationStep = maxRotation / steps;
    else
      m_fineRotationStep = steps >= 2 ? maxRotation / (steps - 1) : 0.0;
  }

  // Coarse rotations: quarter or half turns within the allowed range.
  if (steps > 1 || maxRotation < kPi / 2) {
    if (maxRotation >= 3 * kPi / 2) {
      m_coarseRotationCount = std::min(steps, 4u);
      m_coarseRotationStep = steps == 2 ? kPi : kPi / 2;
    } else if (maxRotation >= kPi) {
      m_coarseRotationCount = std::min(steps, 3u);
      m_coarseRotationStep = steps == 2 ? kPi : kPi / 2;
    } else {
      m_coarseRotationCount = 2;
      m_coarseRotationStep = kPi / 2;
    }
  } else {
    m_coarseRotationStep = 0.0;
  }
}

void ChartLayouter::setScaleRatio(double ratio) { m_scaleRatio = ratio; }

bool ChartLayouter::validateLayout(std::shared_ptr<IUVMesh>, unsigned, unsigned, unsigned, unsigned) {
  return true;
}

unsigned ChartLayouter::layout(ChartList& charts, std::shared_ptr<UnwrapProgressReporter>) {
  orb::geometry::log::printMsg(
      std::cout, QVXString("Start layouting %1 charts").arg(static_cast<unsigned long long>(charts.size())));
  m_result = 0;

  for (const auto& chart : charts) {
    if (chart && hasInvalidBounds(chart)) {
      m_result |= InvalidChartBounds;
      return m_result;
    }
  }

  if (m_mode & OptimizeScale) {
    // Every chart needs at least one texel plus its padding on all sides. Wide arithmetic keeps
    // large resolutions and paddings from wrapping around.
    using Wide = unsigned __int128;
    const Wide side = Wide(2) * padding + 1;
    const Wide needed = side * side * Wide(charts.size());
    const Wide available = Wide(targetResolution.first) * targetResolution.second;
    if (available < needed) {
      const long double neededF = static_cast<long double>(needed);
      if (!(m_mode & AllowResolutionIncrease)) {
        const unsigned long long s = static_cast<unsigned long long>(std::ceil(std::sqrt(neededF)));
        orb::geometry::log::printMsg(
            std::cerr,
            QVXString("Cannot layout %1 charts on a texture of size (%2, %3) with padding of %4 pixels. "
                      "Min. req texture size is (%5, %6).")
                .arg(static_cast<unsigned long long>(charts.size()))
                .arg(targetResolution.first)
                .arg(targetResolution.second)
                .arg(padding)
                .arg(s)
                .arg(s));
        m_result |= TextureTooSmall;
        return m_result;
      }
      const float aspect = targetResolution.first && targetResolution.second
                               ? float(targetResolution.first) / float(targetResolution.second)
                               : 1.0f;
      const float maxSide = 4294967040.0f;  // the largest float below 2^32
      const float height = std::min(2.0f * std::ceil(std::sqrt(float(neededF) / aspect)), maxSide);
      const float width = std::min(static_cast<float>(static_cast<unsigned>(height)) * aspect, maxSide);
      targetResolution = {static_cast<unsigned>(width), static_cast<unsigned>(height)};
      m_result |= ResolutionChanged;
    }
  }

  m_fillRatio = 0.5;

  // No packing in this build: the UVs stay as they are. A request for packing or for the area
  // preprocessing cannot be met, which the result says.
  if (m_mode & (PackWithoutRotation | PackWithRotation | UseScaleRatio)) m_result |= PackingFailed;
  return m_result;
}

}  // namespace orb::uv
