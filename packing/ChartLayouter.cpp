/*
 * Packs charts into a texture of a given resolution and padding and moves their UVs to match.
 * layout() checks the chart bounds and the room in the texture, gives shared texture coordinates a
 * copy per mesh point, and then lets a Run search the fill ratio, first at reduced size for large
 * textures. The Run keeps state such as the fill ratio and fractional padding in the layouter, so
 * one layouter serves one layout at a time. Outcomes are collected as bits in m_result.
 * TexCoordBackUp saves and restores UVs by mesh and texture unit.
 */
#include "orbuv/packing/ChartLayouter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <unordered_set>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "packing/ChartLayouterRun.h"
#include "parametrization/TexCoordSharing.h"
#include "polykit/Log.h"
#include "polykit/QVXString.h"
#include "tools/ThreadBudget.h"

namespace orb::uv {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
constexpr float kMaxChartExtent = 1e10f;

using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;

// True when the UV box of the chart is wider or taller than the largest extent a layout accepts or
// not finite, or when a fixed chart (which the layout does not repair) has a non-finite UV. A chart
// without UVs has an empty box and passes.
bool hasInvalidBounds(const std::shared_ptr<Chart>& chart) {
  utils::UVBox2f box;
  utils::calculateChartBoundingBox(chart, box, orb::geometry::BitField());
  if (box.isEmpty()) return false;
  const float w = box.max.x - box.min.x, h = box.max.y - box.min.y;
  // Written as negated comparisons because a NaN extent fails every comparison and has to count as
  // invalid.
  if (!(w <= kMaxChartExtent) || !(h <= kMaxChartExtent)) return true;
  if (chart->fixed && chart->mesh && chart->textureUnit < kNumTextureUnits) {
    const IUVMesh& m = *chart->mesh;
    for (unsigned uv : chart->uvPoints) {
      if (m.getUVPointTexCoordId(uv, chart->textureUnit) == kInvalidId) continue;
      const Vec2f& p = m.getUVPointTexCoord(uv, chart->textureUnit);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return true;
    }
  }
  return false;
}

// Gives every texture coordinate of the charts' meshes and units to one mesh point, once per mesh
// and unit, so that moving one chart never moves a corner of another point.
void separateTexCoordsOfCharts(const std::vector<std::shared_ptr<Chart>>& charts) {
  std::unordered_set<detail::MeshUnitKey, detail::MeshUnitKeyHash> done;
  for (const auto& chart : charts)
    if (chart && chart->mesh && chart->textureUnit < kNumTextureUnits &&
        done.insert({chart->mesh.get(), chart->textureUnit}).second)
      detail::separateTexCoordsOfPoints(*chart->mesh, chart->textureUnit);
}

}  // namespace

ChartLayouter::ChartLayouter() = default;

// Settings and the last result size are copied and the result flags start at 0. The UV backup and
// boundary info are left out because they belong to the charts of one run.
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
      m_scaleRatio(other.m_scaleRatio),
      m_numThreads(other.m_numThreads),
      m_resultResolution(other.m_resultResolution),
      m_resultPadding(other.m_resultPadding) {}

ChartLayouter::~ChartLayouter() = default;

std::shared_ptr<ChartLayoutStrategy> ChartLayouter::clone() const {
  return std::make_shared<ChartLayouter>(*this);
}

// The result values follow the configured ones until a layout replaces them, so
// getResultResolution has an answer before the first run.
void ChartLayouter::setTargetResolution(const std::pair<unsigned, unsigned>& resolution, unsigned pad) {
  ChartLayoutStrategy::setTargetResolution(resolution, pad);
  m_resultResolution = targetResolution;
  m_resultPadding = padding;
}

const std::pair<unsigned, unsigned>& ChartLayouter::getResultResolution() const { return m_resultResolution; }

std::uint64_t ChartLayouter::getNumStepsEstimate(std::shared_ptr<IUVMesh> mesh) {
  const std::uint64_t triangles = mesh ? mesh->numTriangles() : 0;
  return 2 * (triangles / 100000) + 3;
}

void ChartLayouter::setLayoutSettings(const LayoutSettings& settings) {
  m_mode = settings.mode;
  // Goes through the setters so that derived values stay in step. A non-finite maxRotation keeps
  // the earlier rotation settings while the other settings are still taken over.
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
    // Doubles just below two pi are further apart than epsilon, so this holds only for two pi or
    // more. 8 steps over a full turn give 45 degrees; 5 steps over half a turn also give 45
    // degrees, with 0 and 180 both included.
    if (kTwoPi - maxRotation < std::numeric_limits<double>::epsilon())
      m_fineRotationStep = maxRotation / steps;
    else
      m_fineRotationStep = steps >= 2 ? maxRotation / (steps - 1) : 0.0;
  }

  // Coarse rotations: quarter or half turns within the allowed range.
  if (steps > 1 || maxRotation < kPi / 2) {
    // steps is at least 2 here, so the count is too. 8 steps give 0, 90, 180 and 270 degrees; 2
    // steps use half turns, 0 and 180.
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

// ---- UV backup -------------------------------------------------------------------------------------

TexCoordBackUp::TexCoordBackUp(const std::vector<std::shared_ptr<Chart>>& charts) : m_charts(charts) {}

void TexCoordBackUp::backup() {
  for (const auto& chart : m_charts) {
    if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits) continue;
    const IUVMesh& m = *chart->mesh;
    const unsigned unit = chart->textureUnit;
    // One table per mesh and unit, indexed by UV point id, so charts of the same mesh share it. It
    // has to reach the largest id; kInvalidId stands for no points and must not be used as a size.
    std::vector<Vec2f>& saved = m_saved[detail::MeshUnitKey{&m, unit}];
    const unsigned maxUV = m.maxUVPointId();
    const std::size_t size = maxUV == kInvalidId ? 0 : std::size_t(maxUV) + 1;
    if (saved.size() < size) saved.resize(size, Vec2f(0.0f, 0.0f));
    for (unsigned uv : chart->uvPoints) {
      if (uv >= saved.size() || m.getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
      saved[uv] = m.getUVPointTexCoord(uv, unit);
    }
  }
}

void TexCoordBackUp::restore() {
  for (std::size_t i = 0; i < m_charts.size(); ++i) restoreChart(i);
}

// Needs an earlier backup(): without a saved table for the mesh and unit the chart keeps its UVs.
// An index past the end is ignored.
void TexCoordBackUp::restoreChart(std::size_t index) {
  if (index >= m_charts.size()) return;
  const auto& chart = m_charts[index];
  if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits) return;
  IUVMesh& m = *chart->mesh;
  const unsigned unit = chart->textureUnit;
  const auto it = m_saved.find(detail::MeshUnitKey{&m, unit});
  if (it == m_saved.end()) return;
  const std::vector<Vec2f>& saved = it->second;
  for (unsigned uv : chart->uvPoints) {
    if (uv >= saved.size() || static_cast<const IUVMesh&>(m).getUVPointTexCoordId(uv, unit) == kInvalidId)
      continue;
    m.setUVPointTexCoord(uv, saved[uv], unit);
  }
}

// ---- the run ---------------------------------------------------------------------------------------

int ChartLayouter::Run::layoutCharts(std::shared_ptr<UnwrapProgressReporter> reporter) {
  if (mode(PackWithoutRotation | PackWithRotation | UseScaleRatio)) preprocessCharts();
  if (mode(PackWithoutRotation | PackWithRotation)) {
    // Taken after preprocessing, so a restore returns to the preprocessed UVs and not to those
    // layout() was given.
    L.m_uvBackup = std::make_shared<TexCoordBackUp>(charts);
    L.m_uvBackup->backup();
    const unsigned W = resolution.first, H = resolution.second;
    if (std::max(W, H) <= 512) {
      const int e = optimizeScale(0.0, L.m_fillRatio, reporter);
      if (e != kPassOk) return e;
    } else {
      // A coarse pass at about 512 pixels across finds the fill ratio cheaply; the full size refines it.
      const unsigned keptPadding = padding;
      const std::pair<unsigned, unsigned> kept = resolution;
      // Widens the reduced texture until its height is close to a whole number, which keeps the
      // aspect ratio. For 1000 x 700, width 512 gives a height of 358.4; the loop stops at 520,
      // where it is exactly 364.
      double e = std::min(double(W), 512.0);
      auto heightAt = [&](double width) { return width * H / W; };
      while (heightAt(e) - std::floor(heightAt(e)) > 0.01 && e < W) e += 1.0;
      resolution = {static_cast<unsigned>(e), std::max(1u, static_cast<unsigned>(heightAt(e)))};
      // The padding shrinks with the texture: 3 pixels at width 2048 become 0.75 at 512. The whole
      // part, 0, goes into padding and the rest, 0.75, into m_fractionalPadding.
      const double reduced = keptPadding / (W / e);
      padding = static_cast<unsigned>(reduced);
      L.m_fractionalPadding = reduced - std::floor(reduced);
      int r = optimizeScale(0.0, L.m_fillRatio, reporter);
      if (r != kPassOk) return r;
      if (!mode(SinglePass)) {
        const double g = L.m_fillRatio;
        // Repeats the search with the padding rounded up to whole pixels, from half the ratio
        // found before. A reduced padding of 0.25 rounded up to 1 would be four times too large;
        // doubling the texture first makes it 0.5 and the excess twofold.
        if (keptPadding != 0) {
          if (reduced < 0.5) resolution = {resolution.first * 2, resolution.second * 2};
          padding = static_cast<unsigned>(std::ceil(reduced));
          L.m_fillRatio = g / 2.0;
          r = optimizeScale(0.0, g, reporter);
          if (r != kPassOk) return r;
        }
        // The full-size pass is given both earlier ratios and starts halfway: 0.5 and 0.6 start it
        // at 0.55. Without padding the middle pass did not run, and h equals g.
        const double h = L.m_fillRatio;
        L.m_fillRatio = (h + g) / 2.0;
        padding = keptPadding;
        resolution = kept;
        r = optimizeScale(h, g, reporter);
        if (r != kPassOk) return r;
      }
    }
  }
  if (mode(NormalizeToUnitSquare)) normalizeToUnitSquare();
  return kPassOk;
}

void ChartLayouter::Run::normalizeToUnitSquare() {
  // The longer side maps to 1, which keeps the aspect ratio: 2048 x 1024 at pixel size 0.5 gives d
  // = 1024, so the short side ends at 0.5. Texture coordinates must have been separated by now, as
  // one shared by two mesh points would be divided twice.
  const float d = static_cast<float>(double(std::max(resolution.first, resolution.second)) * L.m_pixelSize);
  if (!(d > 0.0f) || !std::isfinite(d)) return;
  for (const auto& chart : charts) {
    if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits) continue;
    IUVMesh& m = *chart->mesh;
    const unsigned unit = chart->textureUnit;
    for (unsigned uv : chart->uvPoints) {
      if (static_cast<const IUVMesh&>(m).getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
      const Vec2f p = static_cast<const IUVMesh&>(m).getUVPointTexCoord(uv, unit);
      m.setUVPointTexCoord(uv, p / d, unit);
    }
  }
}

unsigned ChartLayouter::layout(ChartList& charts, std::shared_ptr<UnwrapProgressReporter> reporter) {
  orb::geometry::log::printMsg(
      std::cout, QVXString("Start layouting %1 charts").arg(static_cast<unsigned long long>(charts.size())));
  m_result = 0;
  m_fractionalPadding = 0.0;
  m_fractionalPaddingUV = 0.0;
  // A run that stops before packing used the configured resolution and padding.
  m_resultResolution = targetResolution;
  m_resultPadding = padding;
  m_uvBackup.reset();
  m_boundaryInfo.reset();

  for (const auto& chart : charts) {
    // All charts are checked before any UV is changed, so a rejected layout leaves them as they
    // were.
    if (chart && hasInvalidBounds(chart)) {
      m_result |= InvalidChartBounds;
      return m_result;
    }
  }
  m_boundaryInfo = std::make_shared<ChartBoundaryInfo>(charts);

  Run run(*this, charts);
  if (m_mode & OptimizeScale) {
    // Every chart needs at least one texel plus its padding on all sides. Wide arithmetic keeps
    // large resolutions and paddings from wrapping around.
    using Wide = unsigned __int128;
    // With padding 2 a chart needs 5 x 5 = 25 texels, so 100 charts need 2500 and the message
    // below asks for 50 x 50.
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
      // The same 2500 texels with a 40 x 20 target: aspect 2, height 2 * ceil(sqrt(1250)) = 72 and
      // width 144. A zero side counts as aspect 1. Capping at maxSide keeps the casts to unsigned
      // within range.
      const float aspect = targetResolution.first && targetResolution.second
                               ? float(targetResolution.first) / float(targetResolution.second)
                               : 1.0f;
      const float maxSide = 4294967040.0f;  // the largest float below 2^32
      const float height = std::min(2.0f * std::ceil(std::sqrt(float(neededF) / aspect)), maxSide);
      const float width = std::min(static_cast<float>(static_cast<unsigned>(height)) * aspect, maxSide);
      run.resolution = {static_cast<unsigned>(width), static_cast<unsigned>(height)};
      m_result |= ResolutionChanged;
    }
  }

  if ((m_mode & (PackWithoutRotation | PackWithRotation)) && !Run::withinTextureLimits(run.resolution, padding)) {
    // Rasters and horizons grow with the texture; beyond the limits a pass would exhaust memory.
    orb::geometry::log::printMsg(
        std::cerr, QVXString("Cannot layout %1 charts on a texture of size (%2, %3) with padding of %4 pixels. "
                             "The largest supported texture has %5 pixels, at most %6 per side, and a padding "
                             "of at most %6 pixels.")
                       .arg(static_cast<unsigned long long>(charts.size()))
                       .arg(run.resolution.first)
                       .arg(run.resolution.second)
                       .arg(padding)
                       .arg(static_cast<unsigned long long>(kMaxTexels))
                       .arg(kMaxTextureSide));
    // Assigned, not or-ed: the enlarged resolution is not used, so ResolutionChanged is dropped
    // and the result size stays the configured one.
    m_result = PackingFailed;
    return m_result;
  }

  // Each chart is moved by a transformation of its own: a texture coordinate shared with a corner of
  // another mesh point (perhaps in another chart) gets a copy for each further point first.
  if (m_mode & (PackWithoutRotation | PackWithRotation | UseScaleRatio | NormalizeToUnitSquare))
    run.separateSharedTexCoords();

  // Reset so that a repeated call does not start from the ratio of the last run.
  m_fillRatio = 0.5;
  // Without a thread count of its own the search takes the calling thread's budget.
  const unsigned threads = detail::threadsForStep(m_numThreads);
  if (threads != 1 && (m_mode & (PackWithoutRotation | PackWithRotation)) && charts.size() > 1)
    run.team = std::make_unique<detail::WorkTeam>(threads);
  // Asked after the separation above, since that changes which texture coordinates the charts
  // share.
  run.parallelUVs = run.team && run.team->size() > 1 && run.chartsWriteDisjointUVs();

  const int e = run.layoutCharts(reporter);
  if (e == Run::kPassCancelled)
    m_result |= Cancelled;
  else if (e != Run::kPassOk)
    m_result |= PackingFailed;
  run.team.reset();

  // With several atlases the atlas index of a chart is written to its triangles, also after a
  // failed or cancelled run.
  if (numAtlases > 1) {
    for (const auto& chart : charts) {
      if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits) continue;
      IUVMesh& m = *chart->mesh;
      m.createTriangleAtlas(chart->textureUnit);
      for (unsigned t : chart->triangles)
        if (t < m.triangleSlots()) m.setTriangleAtlas(t, chart->atlasIndex, chart->textureUnit);
    }
  }
  // These can differ from the configured values: an enlarged texture, or with SinglePass the size
  // of the reduced pass, such as 512 x 256 for 2048 x 1024.
  m_resultResolution = run.resolution;
  m_resultPadding = run.padding;
  return m_result;
}

void ChartLayouter::Run::separateSharedTexCoords() {
  separateTexCoordsOfCharts(charts);
  // The coordinate ids of the UV points may have changed.
  uvCache.clear();
  for (const auto& chart : charts)
    if (chart && chart->mesh && chart->textureUnit < kNumTextureUnits) cacheUVs(*chart);
}

// ---- helpers outside a run -------------------------------------------------------------------------

void ChartLayouter::centerCharts(std::vector<std::shared_ptr<Chart>>& charts) {
  // Each chart moves by its own mean: a coordinate shared across mesh points must not move twice.
  separateTexCoordsOfCharts(charts);
  for (const auto& chart : charts) {
    if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits) continue;
    IUVMesh& m = *chart->mesh;
    const IUVMesh& cm = m;
    const unsigned unit = chart->textureUnit;
    // Points with a non-finite UV stay out of the mean, since one NaN would spread to the whole
    // chart. u values 0.2 and 0.6 have the mean 0.4 and become -0.2 and 0.2. A chart without a
    // finite point is left alone, which also avoids dividing by zero.
    float su = 0.0f, sv = 0.0f;
    unsigned n = 0;
    for (unsigned uv : chart->uvPoints) {
      if (cm.getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
      const Vec2f& p = cm.getUVPointTexCoord(uv, unit);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      su += p.x;
      sv += p.y;
      ++n;
    }
    if (n == 0) continue;
    const Vec2f mean(su / float(n), sv / float(n));
    for (unsigned uv : chart->uvPoints) {
      if (cm.getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
      m.setUVPointTexCoord(uv, cm.getUVPointTexCoord(uv, unit) - mean, unit);
    }
  }
}

// Draws the outline of the chart's raster as a triangle mesh in the chart's UV frame. A temporary
// layouter and Run rasterize this one chart, and the horizons of rotation 0 are then read from the
// chart itself. Unusable input gives an empty mesh, not null.
std::shared_ptr<IUVMesh> ChartLayouter::getPaddedChartRaster(std::shared_ptr<Chart> chart, unsigned,
                                                             unsigned texelsPerUnit) {
  auto picture = std::make_shared<UVMesh>(3);
  if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits || chart->uvPoints.empty() ||
      texelsPerUnit == 0)
    return picture;

  ChartLayouter layouter;
  ChartList list{chart};
  layouter.m_boundaryInfo = std::make_shared<ChartBoundaryInfo>(list);
  orbRawMeshTools::calculateChartArea(chart, chart->textureUnit);
  layouter.m_pixelSize = 1.0f / float(texelsPerUnit);
  Run run(layouter, list);
  run.rasterizeRotations(0);

  const std::vector<int>& b = chart->bottomHorizons[0];
  const std::vector<int>& t = chart->topHorizons[0];
  if (b.empty()) return picture;
  // Raster (column, row) back to the chart's UV frame: the padding and the columns left of the
  // origin first, then pixels to UV units, then the inverse of the rotation-0 frame.
  auto frame = std::make_shared<orb2DTrafoComposition<double>>();
  // With padding 2, a shift of 3 and 100 texels per unit, column 10 and row 10 map to (10 - 5) *
  // 0.01 = 0.05 and (10 - 2) * 0.01 = 0.08 before the rotation is undone.
  frame->append(std::make_shared<orb2DTranslation<double>>(-double(layouter.padding + run.shifts[0][0]),
                                                           -double(layouter.padding)));
  frame->append(std::make_shared<orb2DScaling<double>>(layouter.m_pixelSize, layouter.m_pixelSize, 0.0, 0.0));
  frame->append(run.createRotationTrafo(0, *chart)->inverse());

  auto corner = [&](int column, int row) {
    Vec2d p(column, row);
    frame->apply(p);
    return picture->addPoint({float(p.x), float(p.y), 0.0f});
  };
  int prevB = t[0], prevT = b[0];
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (detail::isEmptyColumn(b[i])) continue;
    const int c = static_cast<int>(i);
    // A run of filled columns starts here: the previous heights are swapped, so the left edges of
    // both triangles span the column from bottom to top and close the outline on that side.
    if (i == 0 || detail::isEmptyColumn(b[i - 1])) {
      prevB = t[i];
      prevT = b[i];
    } else {
      // Inside a run the left edge covers the step from the neighbouring column's horizon. On a
      // level stretch that edge has no height, and the triangle shrinks to a line along the
      // horizon.
      prevB = b[i - 1];
      prevT = t[i - 1];
    }
    picture->addTriangle(corner(c, prevB), corner(c, b[i]), corner(c + 1, b[i]));
    picture->addTriangle(corner(c, prevT), corner(c + 1, t[i]), corner(c, t[i]));
  }
  return picture;
}

}  // namespace orb::uv
