// Chart preprocessing, preparation and rasterisation of a layout run.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/MeshMeasures.h"
#include "packing/ChartLayouterRun.h"

namespace orb::uv {

namespace {

using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;

// equalizeChartArea divides by the UV area, so a chart below this limit takes the collapse branch
// there instead of getting a huge scale factor.
constexpr float kMinArea = 1e-7f;
// Shorter hull edges give no reliable direction and are passed over when orientToMinimalBox tries
// its candidates.
constexpr float kMinHullEdge = 1e-5f;

bool isFinite(const Vec2f& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Charts that fail this test are skipped but keep their list position, because shifts and the
// rasterising methods address charts by that index.
bool usable(const std::shared_ptr<Chart>& c) { return c && c->mesh && c->textureUnit < kNumTextureUnits; }

}  // namespace

// shifts gets one row per list position, usable or not, so a chart index addresses it directly.
ChartLayouter::Run::Run(ChartLayouter& layouter, ChartList& list)
    : L(layouter), charts(list), resolution(layouter.targetResolution), padding(layouter.padding) {
  shifts.assign(charts.size(), std::array<int, Chart::kMaxRotationSteps>{});
  for (const auto& chart : charts)
    if (usable(chart)) cacheUVs(*chart);
}

// Records which texture coordinate ids belong to each UV point of the chart. The arrays uv and
// first run in parallel, and further ids of the same point go to more, together with the index
// into uv. A point whose edges start at ids 4, 4 and 9 stores 4 in first and {index, 9} in more.
void ChartLayouter::Run::cacheUVs(const Chart& chart) {
  if (uvCache.count(&chart)) return;
  // The entry is created before the mesh is checked, so a chart without coordinates still has an
  // empty one. chartsWriteDisjointUVs takes a missing entry as a failure.
  ChartUVs& c = uvCache[&chart];
  const IUVMesh& m = *chart.mesh;
  const unsigned unit = chart.textureUnit;
  if (!m.hasTexCoords(unit) || !m.hasUVTriangles(unit)) return;
  const unsigned slots = m.texCoordSlots(unit);
  std::vector<unsigned> ids;
  for (unsigned uv : chart.uvPoints) {
    if (m.getUVPointTexCoordId(uv, unit) == kInvalidId) continue;
    ids.clear();
    for (auto it = m.uvPointIterator(uv, unit); !it.stop(); ++it) {
      const unsigned id = m.edgeStartTexCoordId(*it, unit);
      if (id < slots && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    if (ids.empty()) continue;
    const unsigned index = static_cast<unsigned>(c.uv.size());
    c.uv.push_back(uv);
    c.first.push_back(ids[0]);
    for (std::size_t k = 1; k < ids.size(); ++k) c.more.push_back({index, ids[k]});
  }
}

// Returns true when no coordinate id is claimed from two list positions on the same mesh and unit.
// It answers false whenever the cache cannot prove this, such as for a missing entry or an id
// beyond the slots.
bool ChartLayouter::Run::chartsWriteDisjointUVs() const {
  // The chart (list position + 1) that writes each coordinate, per mesh and unit.
  std::unordered_map<detail::MeshUnitKey, std::vector<std::size_t>, detail::MeshUnitKeyHash> writer;
  std::unordered_set<const Chart*> seen;
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const auto& chart = charts[i];
    if (!usable(chart)) continue;
    // The same chart listed twice would be written from two threads.
    if (!seen.insert(chart.get()).second) return false;
    const IUVMesh& m = *chart->mesh;
    const unsigned unit = chart->textureUnit;
    const auto it = uvCache.find(chart.get());
    if (it == uvCache.end()) return false;
    // A chart cached without coordinates must not write any either.
    if (it->second.uv.empty() && !chart->uvPoints.empty() && m.hasTexCoords(unit)) return false;
    std::vector<std::size_t>& w = writer[detail::MeshUnitKey{&m, unit}];
    if (w.empty()) w.assign(m.texCoordSlots(unit), 0);
    // Zero marks an unclaimed id, hence the i + 1. A chart may claim its own id again, but the
    // chart at position 2 fails on an id that holds 1, which position 0 wrote.
    auto claim = [&](unsigned id) {
      if (id >= w.size() || (w[id] != 0 && w[id] != i + 1)) return false;
      w[id] = i + 1;
      return true;
    };
    for (unsigned id : it->second.first)
      if (!claim(id)) return false;
    for (const auto& more : it->second.more)
      if (!claim(more.second)) return false;
  }
  return true;
}

// A filter of size 0 admits all UV points; otherwise it is indexed by UV point id. The box stays
// empty when no point passes, which moveToOrigin tests before it uses the corners.
utils::UVBox2f ChartLayouter::Run::chartBox(const Chart& chart, const orb::geometry::BitField& filter) const {
  utils::UVBox2f box;
  const bool all = filter.size() == 0;
  forEachUV(chart, [&](unsigned uv, const Vec2f& p) {
    if (all || filter.test(uv)) box.extend(p);
  });
  return box;
}

// The upper clamp keeps r inside the per-rotation arrays, which hold kMaxRotationSteps entries.
// The lower one turns a configured 0 into the single unrotated step.
unsigned ChartLayouter::Run::activeRotationCount() const {
  const unsigned n = mode(CoarseRotations) ? L.m_coarseRotationCount : L.m_rotationSteps;
  return std::max(1u, std::min(n, unsigned(Chart::kMaxRotationSteps)));
}

// Number of rotations that are rasterised and packed. preprocessCharts measures with
// activeRotationCount instead, which does not depend on PackWithoutRotation.
unsigned ChartLayouter::Run::rotationCount() const {
  return mode(PackWithoutRotation) ? 1u : activeRotationCount();
}

// Rotation r turns by r times this value. The choice follows the same mode flag as
// activeRotationCount, so count and step belong together.
double ChartLayouter::Run::rotationStep() const {
  return mode(CoarseRotations) ? L.m_coarseRotationStep : L.m_fineRotationStep;
}

// The sides are capped at kMaxCell before the conversion, so a large unsigned resolution cannot
// turn into a negative int.
detail::PackingArea ChartLayouter::Run::area() const {
  detail::PackingArea a;
  a.width = static_cast<int>(std::min<unsigned>(resolution.first, unsigned(detail::kMaxCell)));
  a.height = static_cast<int>(std::min<unsigned>(resolution.second, unsigned(detail::kMaxCell)));
  a.rotations = rotationCount();
  a.rotationBias = mode(RotationBias);
  return a;
}

// Upper limit for the columns of one chart raster, which bounds memory when a chart is huge
// compared with the pixel size. A 1024 x 512 atlas with padding 4 gives 2048 + 16 + 64 = 2128. The
// sum is formed in 64 bits so it cannot wrap before the cap applies.
int ChartLayouter::Run::columnCap() const {
  const std::int64_t side = std::max(resolution.first, resolution.second);
  return static_cast<int>(
      std::min<std::int64_t>(detail::kMaxCell, 2 * side + 4 * std::int64_t(padding) + 64));
}

// ---- preprocessing -------------------------------------------------------------------------------

void ChartLayouter::Run::equalizeChartArea(Chart& chart) {
  // Scales the UVs so that the chart's UV area equals its 3D area, divided by the scale ratio if
  // that mode is on. Areas grow with the square of lengths, hence the root: 3D area 4 over UV area
  // 1 gives f = 4 and coordinates times 2.
  const IUVMesh& m = *chart.mesh;
  const unsigned unit = chart.textureUnit;
  if (chart.uvArea < kMinArea) {
    if (chart.area3D > kMinArea) L.m_result |= DegenerateChart;
    // A chart without UV area has no usable factor, so its points collapse onto the first pinned
    // point, or onto the origin if none is pinned. Pinned points keep their own positions.
    Vec2f target(0.0f, 0.0f);
    if (!chart.pinnedUVPoints.empty()) target = m.getUVPointTexCoord(*chart.pinnedUVPoints.begin(), unit);
    const bool pins = m.hasUVPointFeatures(unit);
    mapUVs(chart,
           [&](unsigned uv, const Vec2f& p) { return pins && m.isUVPointPinned(uv, unit) ? p : target; });
    return;
  }
  float f = chart.area3D / chart.uvArea;
  if (mode(UseScaleRatio)) f /= static_cast<float>(L.m_scaleRatio);
  const float g = std::sqrt(f);
  // A scale ratio that is not positive and finite gives no usable factor.
  if (!std::isfinite(g) || !(f >= 0.0f)) return;
  mapUVs(chart, [g](unsigned, const Vec2f& p) { return p * g; });
  // The area is set from the known target instead of being measured again; sumChartAreas reads
  // this value later.
  chart.uvArea = mode(UseScaleRatio) ? chart.area3D / static_cast<float>(L.m_scaleRatio) : chart.area3D;
}

// Turns the chart so that its tightest box is aligned with the axes and the longer side stands
// upright. Each hull edge is tried as a box direction, because a smallest enclosing rectangle has
// a side along a hull edge. Fewer than two hull corners leave the chart as it is.
void ChartLayouter::Run::orientToMinimalBox(Chart& chart) {
  std::vector<Vec2d> points;
  points.reserve(chart.uvPoints.size());
  forEachUV(chart, [&](unsigned, const Vec2f& p) { points.emplace_back(p.x, p.y); });
  if (points.empty()) return;
  const std::vector<Vec2d> hull = computeConvexHull2D(points);
  if (hull.size() < 2) return;
  // The extents of projections over all UVs are those over the hull corners.
  std::vector<Vec2f> corners;
  corners.reserve(hull.size());
  for (const Vec2d& p : hull) corners.emplace_back(float(p.x), float(p.y));

  Vec2f best(1.0f, 0.0f);
  float bestScore = FLT_MAX;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const Vec2f d = corners[(k + 1) % corners.size()] - corners[k];
    const float l = std::sqrt(d.x * d.x + d.y * d.y);
    if (l < kMinHullEdge) continue;
    const Vec2f u = l <= FLT_EPSILON ? Vec2f(0.0f, 0.0f) : d / l;
    const Vec2f n(-u.y, u.x);
    float uMin = FLT_MAX, uMax = -FLT_MAX, nMin = FLT_MAX, nMax = -FLT_MAX;
    for (const Vec2f& p : corners) {
      const float a = u.x * p.x + u.y * p.y;
      const float b = n.x * p.x + n.y * p.y;
      uMin = std::min(uMin, a);
      uMax = std::max(uMax, a);
      nMin = std::min(nMin, b);
      nMax = std::max(nMax, b);
    }
    const float a = uMax - uMin, b = nMax - nMin;
    // The score is the gap between the box area and the chart's UV area, so calculateChartArea or
    // equalizeChartArea must have set uvArea before. On a tie the earlier edge wins.
    const float score = std::fabs(a * b - chart.uvArea);
    if (score < bestScore) {
      bestScore = score;
      // best is the direction of the longer side, which the mapping below turns onto +y. For a 4 x
      // 1 box lying along x, best is (1, 0), and the point (4, 0) moves to (0, 4).
      best = b < a ? u : n;
    }
  }
  const float dx = best.x, dy = best.y;
  mapUVs(chart,
         [dx, dy](unsigned, const Vec2f& p) { return Vec2f(dy * p.x - dx * p.y, dx * p.x + dy * p.y); });
}

// Boundary points decide the box; all points serve as a fallback when none is marked. This has to
// follow orientToMinimalBox, whose turn can leave coordinates negative and changes width and
// height.
void ChartLayouter::Run::moveToOrigin(Chart& chart) {
  const orb::geometry::BitField& bits = L.m_boundaryInfo->pointBits(chart.mesh.get(), chart.textureUnit);
  utils::UVBox2f box = chartBox(chart, bits);
  if (box.isEmpty()) box = chartBox(chart, orb::geometry::BitField());
  if (box.isEmpty()) return;
  chart.width = box.max.x - box.min.x;
  chart.height = box.max.y - box.min.y;
  const Vec2f shift = box.min;
  mapUVs(chart, [shift](unsigned, const Vec2f& p) { return p - shift; });
}

// Works in two passes: the first measures and scales the charts, the second turns them, moves them
// to the origin and finds the largest extent. Fixed charts only get their area measured, and their
// coordinates stay untouched.
void ChartLayouter::Run::preprocessCharts() {
  for (const auto& chart : charts) {
    if (!usable(chart)) continue;
    orbRawMeshTools::calculateChartArea(chart, chart->textureUnit);
    if (chart->fixed) continue;
    if (!mode(KeepChartScale)) equalizeChartArea(*chart);
    // Non-finite coordinates go to the origin, since a NaN would upset the sort in
    // computeConvexHull2D and the box comparisons.
    mapUVs(*chart, [](unsigned, const Vec2f& p) { return isFinite(p) ? p : Vec2f(0.0f, 0.0f); });
  }

  // For each chart the longer box side is taken at the rotation where it is shortest; a keeps the
  // largest of these over the charts. A chart with boxes 8 x 3 and 6 x 5 contributes 6.
  double a = 0.0;
  const unsigned rotations = activeRotationCount();
  for (const auto& chart : charts) {
    if (!usable(chart) || chart->fixed || chart->triangles.empty()) continue;
    if (!mode(CoarseRotations)) orientToMinimalBox(*chart);
    moveToOrigin(*chart);
    double shortest = INFINITY;
    const std::vector<Vec2d> points = boundaryPoints(*chart);
    for (unsigned r = 0; r < rotations; ++r) {
      const orb2DRotation<double> rotation(r * rotationStep(), Vec2d(0.0, 0.0), false);
      const Box2d box = rotatedBox(points, &rotation);
      if (box.isEmpty()) continue;
      shortest = std::min(shortest, std::max(box.max.x - box.min.x, box.max.y - box.min.y));
    }
    if (std::isfinite(shortest) && shortest > a) a = shortest;
  }

  if (mode(OptimizeScale)) {
    const double W = resolution.first, H = resolution.second;
    // Pixel size at which the extent a just fits the longer atlas side without its padding: a = 10
    // on 1024 x 512 with padding 12 gives 10 / 1000 = 0.01.
    const double s = a / (std::max(W, H) - 2.0 * padding);
    L.m_pixelSize = s;
    if (std::fabs(s) <= DBL_EPSILON || !std::isfinite(s))
      L.m_fillRatio = 0.0;
    else
      L.m_fillRatio = std::min(1.0, (W / H) * sumChartAreas() / L.numAtlases / ((W * s) * (W * s)));
  }
}

// Sums the stored areas, so code that rescales a chart must update uvArea first, as
// equalizeChartArea and matchFixedChartDensity do.
double ChartLayouter::Run::sumChartAreas() const {
  double sum = 0.0;
  for (const auto& chart : charts)
    if (usable(chart) && !chart->fixed) sum += chart->uvArea;
  return sum;
}

// ---- preparation ---------------------------------------------------------------------------------

void ChartLayouter::Run::matchFixedChartDensity() {
  // Brings movable charts to the mean UV density of the fixed ones. Ratios 8 and 10 average 9, so
  // lengths grow by 3. This reaches the fixed density when UV area and 3D area were equal before,
  // as equalizeChartArea leaves them without a scale ratio. Without a fixed chart of positive 3D
  // area nothing changes.
  double sum = 0.0;
  unsigned count = 0;
  for (const auto& chart : charts) {
    if (!usable(chart) || !chart->fixed || !(chart->area3D > 0.0f)) continue;
    sum += double(chart->uvArea) / chart->area3D;
    ++count;
  }
  const float a = count ? std::sqrt(static_cast<float>(sum / count)) : 0.0f;
  if (a == 0.0f || !std::isfinite(a)) return;
  for (const auto& chart : charts) {
    if (!usable(chart) || chart->fixed) continue;
    // b is the smallest coordinate over both axes, and (b, b) is the centre of the scaling. With b
    // = 1 and a = 3 the point (1, 2) moves to (1, 4).
    float b = FLT_MAX;
    forEachUV(*chart, [&b](unsigned, const Vec2f& p) { b = std::min({b, p.x, p.y}); });
    mapUVs(*chart, [a, b](unsigned, const Vec2f& p) { return Vec2f((p.x - b) * a + b, (p.y - b) * a + b); });
    orbRawMeshTools::calculateChartArea(chart, chart->textureUnit);
  }
}

// Inverts the fill ratio formula of preprocessCharts to get a pixel size from a wanted fill, which
// must be positive. The result is then raised until the widest chart, fixed ones included, spans
// at most W pixels.
double ChartLayouter::Run::computeScaleBound(double fill) const {
  const double W = resolution.first, H = resolution.second;
  double s = std::sqrt((W / H) * (sumChartAreas() / L.numAtlases) / fill) / W;
  for (const auto& chart : charts) {
    if (!usable(chart)) continue;
    if (std::isfinite(chart->width) && chart->width < FLT_MAX) s = std::max(s, double(chart->width) / W);
  }
  return s;
}

// The order matters: density matching changes areas and widths, the scale bound reads both, and
// rasterising reads the pixel size and padding stored here. On false no chart has been rasterised.
bool ChartLayouter::Run::prepareCharts() {
  matchFixedChartDensity();
  if (!(L.m_fillRatio > 0.0)) return false;
  for (const auto& chart : charts) {
    if (!usable(chart)) continue;
    const utils::UVBox2f box = chartBox(*chart, orb::geometry::BitField());
    chart->width = box.max.x - box.min.x;
    chart->height = box.max.y - box.min.y;
  }
  const double s = computeScaleBound(L.m_fillRatio);
  if (!(s > 0.0) || !std::isfinite(s)) return false;
  L.m_pixelSize = s;
  // The fractional padding is relative to the pixel size and is converted to UV units here, before
  // rasterizeChart and computeOriginTranslation read it.
  if (mode(SinglePass) && L.m_fractionalPadding > DBL_EPSILON)
    L.m_fractionalPaddingUV = L.m_fractionalPadding * s;

  std::vector<std::size_t> movable;
  for (const auto& group : detail::buildChartOrder(charts))
    movable.insert(movable.end(), group.begin(), group.end());
  // The indices must be distinct and name usable charts: a task dereferences its chart unchecked
  // and writes that chart's horizons and its shifts row without a lock.
  auto rasterize = [&](std::size_t k) { rasterizeRotations(movable[k]); };
  if (team)
    team->run(movable.size(), rasterize);
  else
    for (std::size_t k = 0; k < movable.size(); ++k) rasterize(k);
  return true;
}

// ---- rotation frames -----------------------------------------------------------------------------

std::vector<ChartLayouter::Run::Vec2d> ChartLayouter::Run::boundaryPoints(const Chart& chart) const {
  // Falls back to all UV points when no boundary point is marked, so a chart that has coordinates
  // never yields an empty list.
  std::vector<Vec2d> points;
  const orb::geometry::BitField& bits = L.m_boundaryInfo->pointBits(chart.mesh.get(), chart.textureUnit);
  forEachUV(chart, [&](unsigned uv, const Vec2f& p) {
    if (bits.test(uv)) points.emplace_back(p.x, p.y);
  });
  if (points.empty()) forEachUV(chart, [&](unsigned, const Vec2f& p) { points.emplace_back(p.x, p.y); });
  return points;
}

ChartLayouter::Run::Box2d ChartLayouter::Run::rotatedBox(const std::vector<Vec2d>& points,
                                                         const Trafo* rotation) {
  // The box starts inverted, so an empty point list stays recognisable through isEmpty. Points are
  // taken by value because apply changes them in place.
  Box2d box(Vec2d(DBL_MAX, DBL_MAX), Vec2d(-DBL_MAX, -DBL_MAX));
  for (Vec2d q : points) {
    if (rotation) rotation->apply(q);
    box.extend(q);
  }
  return box;
}

ChartLayouter::Run::Box2d ChartLayouter::Run::computeRotatedBox(const Chart& chart,
                                                                const Trafo* rotation) const {
  return rotatedBox(boundaryPoints(chart), rotation);
}

// Also stores the rotated width and height in the chart, which rasterizeChart reads right
// afterwards. An empty box leaves them unchanged.
ChartLayouter::Run::Vec2d ChartLayouter::Run::computeOriginTranslation(
    Chart& chart, const Trafo& rotation, const std::vector<Vec2d>* points) const {
  const Box2d box = points ? rotatedBox(*points, &rotation) : computeRotatedBox(chart, &rotation);
  if (box.isEmpty()) return Vec2d(0.0, 0.0);
  chart.width = static_cast<float>(box.max.x - box.min.x);
  chart.height = static_cast<float>(box.max.y - box.min.y);
  double b = 0.0;
  const double f = L.m_fractionalPaddingUV;
  if (f > DBL_EPSILON) {
    // The chart starts a rounded sqrt(2) f inside its raster; the rounding step follows the pixel size
    // when pixels are smaller than 1e-4.
    const double step = 1e-4 * std::min(1.0, L.m_pixelSize > 0.0 ? L.m_pixelSize : 1.0);
    // Adding 1 after the floor puts the start strictly beyond sqrt(2) f. With f = 0.01 and step
    // 1e-4, 141.42 becomes 142 and b is 0.0142.
    b = (std::floor(std::sqrt(2.0 * f * f) / step) + 1.0) * step;
  }
  return Vec2d(b - box.min.x, b - box.min.y);
}

// The rotation must be appended first, because the translation is computed from the box of the
// already rotated points.
std::shared_ptr<orb2DTrafoComposition<double>> ChartLayouter::Run::createRotationTrafo(
    unsigned r, Chart& chart, const std::vector<Vec2d>* points) const {
  auto rotation = std::make_shared<orb2DRotation<double>>(r * rotationStep(), Vec2d(0.0, 0.0), false);
  auto trafo = std::make_shared<orb2DTrafoComposition<double>>();
  trafo->append(rotation);
  trafo->append(
      std::make_shared<orb2DTranslation<double>>(computeOriginTranslation(chart, *rotation, points)));
  return trafo;
}

// ---- rasterisation -------------------------------------------------------------------------------

void ChartLayouter::Run::rasterizeRotations(std::size_t index) {
  Chart& chart = *charts[index];
  const unsigned count = rotationCount();
  // The boundary positions, read once for all rotations.
  const std::vector<Vec2d> points = boundaryPoints(chart);
  for (unsigned r = 0; r < Chart::kMaxRotationSteps; ++r) {
    // Unused rotations are emptied so that horizons of an earlier run with more rotations do not
    // linger.
    if (r >= count) {
      chart.bottomHorizons[r].clear();
      chart.topHorizons[r].clear();
      chart.rotationBias[r] = 0;
      shifts[index][r] = 0;
      continue;
    }
    // Must come before rasterizeChart, which takes its column count from the width that this call
    // sets for rotation r.
    const auto T = createRotationTrafo(r, chart, &points);
    rasterizeChart(index, r, L.m_pixelSize, T.get(), true);
    detail::padHorizons(chart.bottomHorizons[r], chart.topHorizons[r], padding);
  }
  // The loop leaves the size of the last rotation in the chart, so the unrotated size is restored
  // here.
  const Box2d box = rotatedBox(points, nullptr);
  if (!box.isEmpty()) {
    chart.width = static_cast<float>(box.max.x - box.min.x);
    chart.height = static_cast<float>(box.max.y - box.min.y);
  }
}

// Fills the lowest and highest covered row per column for one rotation at pixel size s. The
// outputs are cleared first, so the early return on an unusable width leaves an empty raster.
void ChartLayouter::Run::rasterizeChart(std::size_t index, unsigned r, double s, const Trafo* T,
                                        bool movable) {
  Chart& chart = *charts[index];
  std::vector<int>& bottom = chart.bottomHorizons[r];
  std::vector<int>& top = chart.topHorizons[r];
  bottom.clear();
  top.clear();
  chart.rotationBias[r] = 0;
  shifts[index][r] = 0;
  const double w = chart.width;
  // A line, and a chart collapsed to a point, still cover their pixels: their triangles sample the
  // texture there.
  if (!(w >= 0.0) || !std::isfinite(w)) return;

  const double f = L.m_fractionalPaddingUV;
  const int cap = columnCap();
  // Only a first estimate, since grow adds columns on demand. Width 9.2 with f = 0.25 and s = 1
  // gives 9.7, so 10 columns; zero width still gets one.
  const double wanted = std::ceil((2.0 * f + w) / s);
  const int count = static_cast<int>(std::clamp(wanted, 1.0, double(cap)));
  bottom.assign(std::size_t(count), detail::kEmptyBottom);
  top.assign(std::size_t(count), detail::kEmptyTop);
  const bool bias = mode(RotationBias);
  std::vector<std::vector<detail::RowInterval>> intervals(bias ? std::size_t(count) : 0);

  const IUVMesh& m = *chart.mesh;
  const unsigned unit = chart.textureUnit;
  const orb::geometry::BitField& edges = L.m_boundaryInfo->edgeBits(chart.mesh.get(), unit);
  if (!m.hasTexCoords(unit)) return;
  const unsigned slots = m.texCoordSlots(unit);
  // Movable charts keep the columns left of their origin (a fractional padding reaches there);
  // for fixed charts they are left of the atlas.
  const int minColumn = movable ? -cap : 0;
  int origin = 0;
  // Maps a pixel column to its array index, extending the arrays at either end. With origin 0,
  // column -2 inserts two columns in front and gets index 0, after which column 3 is at index 5.
  // Earlier indices shift with such an insert, so an index must be fetched anew for each column.
  auto grow = [&](int column) -> std::size_t {
    if (column + origin < 0) {
      const int more = -(column + origin);
      bottom.insert(bottom.begin(), std::size_t(more), detail::kEmptyBottom);
      top.insert(top.begin(), std::size_t(more), detail::kEmptyTop);
      if (bias) intervals.insert(intervals.begin(), std::size_t(more), {});
      origin += more;
    }
    const std::size_t i = std::size_t(column + origin);
    if (i >= bottom.size()) {
      bottom.resize(i + 1, detail::kEmptyBottom);
      top.resize(i + 1, detail::kEmptyTop);
      if (bias) intervals.resize(i + 1);
    }
    return i;
  };

  detail::ColumnSpan thin, thick;
  const unsigned triangleSlots = m.triangleSlots();
  for (unsigned t : chart.triangles) {
    if (t >= triangleSlots) continue;
    for (unsigned g = 0; g < 3; ++g) {
      const unsigned e = 3 * t + g;
      // Edges marked by ChartBoundaryInfo are enough, as the horizons keep just the extremes of a
      // column.
      if (!edges.test(e)) continue;
      const unsigned a = m.edgeStartTexCoordId(e, unit), b = m.edgeEndTexCoordId(e, unit);
      if (a >= slots || b >= slots) continue;
      const Vec2f pa = m.texCoord(a, unit), pb = m.texCoord(b, unit);
      Vec2d p(pa.x, pa.y), q(pb.x, pb.y);
      if (T) {
        T->apply(p);
        T->apply(q);
      }
      detail::rasterizeEdge(p, q, s, f, thin, thick, minColumn, cap);
      for (int c = thick.first; c < thick.end; ++c) {
        const std::size_t i = grow(c);
        bottom[i] = std::min(bottom[i], thick.low[std::size_t(c - thick.first)]);
        top[i] = std::max(top[i], thick.high[std::size_t(c - thick.first)]);
      }
      if (!bias) continue;
      const int n = thin.end - thin.first;
      for (int c = thin.first; c < thin.end; ++c) {
        const std::size_t i = grow(c);
        // The kind tells where the column lies on the edge: an edge over columns 4 to 7 yields 2,
        // 3, 3, 1, and one within a single column yields 0. computeRotationBias counts the inner
        // columns, kind 3, as crossings.
        const int kind = n == 1 ? 0 : (c == thin.first ? 2 : (c == thin.end - 1 ? 1 : 3));
        intervals[i].push_back(
            {thin.low[std::size_t(c - thin.first)], thin.high[std::size_t(c - thin.first)], kind});
      }
    }
  }
  // Array index i stands for pixel column i - origin, so the raster can be placed back relative to
  // the chart.
  shifts[index][r] = origin;
  if (bias) chart.rotationBias[r] = detail::computeRotationBias(intervals);
}

}  // namespace orb::uv
