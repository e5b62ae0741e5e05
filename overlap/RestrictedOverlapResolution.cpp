/*
 * Removes overlaps inside a chart by moving whole triangle groups into new charts and flattening
 * the pieces again. resolveChart numbers the groups, finds the overlapping group pairs and hands
 * them to resolveOverlaps, which alternates moveGroups (split) and reunwrapAndCheck (flatten and
 * test) until no piece asks for another split. Pieces that fall apart in UV space, or that still
 * overlap when nothing more can be split off, go to reunwrapChart, which copies the layout of the
 * reference unit. The mesh's chart indices double as scratch storage: they hold split labels in
 * moveGroups and visit marks in isSingleUVComponent, so their meaning depends on the step that ran
 * last.
 */
#include "orbuv/overlap/RestrictedOverlapResolution.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/segmentation/ChartSplitting.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "overlap/OverlapResolutionDetail.h"

namespace orb::uv {

using Reporter = std::shared_ptr<UnwrapProgressReporter>;
using Vec2f = orb::math::Vec2<float>;

namespace {

constexpr unsigned kArrays = detail::kSegmentationArrays | detail::kTriangleGroupIds;
constexpr unsigned kCheckMode =
    OverlapChecker::IgnoreDegenerateTriangles | OverlapChecker::SelectedTrianglesOnly;
// Squared distance below which two UV positions are one (2^-46).
constexpr double kSamePosition = 1.4210854715202004e-14;
// Coordinate difference below which a UV point lies on the first one of a collapsed chart.
constexpr float kCollapsedCoordinate = 1e-5f;

// Works in double because reunwrapChart also measures distances to the FLT_MAX marker: the square
// of that is about 1.2e77, which would overflow a float but is finite here.
inline double squaredDistance(const Vec2f& a, const Vec2f& b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

// One level of resolveOverlaps: the chart whose groups were moved, the new charts [begin, next) still
// to be resolved (last first), whether the chart itself is still to be re-flattened, whether no new
// chart was split off, and the reporters to end when the level is done.
struct RestrictedOverlapResolution::Level {
  std::shared_ptr<Chart> chart;
  // Indices into newCharts and not iterators, because deeper levels append to that list while this
  // level waits. With begin 3 and next 5, chart 4 is taken first, then 3, and the level is through
  // with its new charts when next equals begin.
  std::size_t begin = 0, next = 0;
  bool inputPending = false;
  bool noNewCharts = false;
  Reporter reporter;
  Reporter callerReporter;  // the reporter of the re-flattening that led to this level
};

RestrictedOverlapResolution::RestrictedOverlapResolution()
    : SplittingOverlapResolution("Overlap resolution", kArrays) {}

RestrictedOverlapResolution::RestrictedOverlapResolution(const RestrictedOverlapResolution& other)
    : SplittingOverlapResolution(other) {
  // A copy, and so a clone, does not take over the unit; it has to be set before the copy is used.
  textureUnit = kInvalidId;
}

RestrictedOverlapResolution::~RestrictedOverlapResolution() = default;

std::shared_ptr<OverlapResolutionStrategy> RestrictedOverlapResolution::clone() const {
  return std::make_shared<RestrictedOverlapResolution>(*this);
}

int RestrictedOverlapResolution::apply(const ChartList& charts, const std::set<unsigned>& fixedChartIds,
                                       Reporter reporter) {
  // One label ceiling serves the whole list. inListRun keeps resolveChart from resetting it for
  // each chart, so the labels go on rising from chart to chart.
  labelCeiling = mesh ? mesh->getMaxChartId(textureUnit) : 0;
  inListRun = true;
  const int result = SplittingOverlapResolution::apply(charts, fixedChartIds, std::move(reporter));
  inListRun = false;
  return result;
}

int RestrictedOverlapResolution::resolveChart(const std::shared_ptr<Chart>& chart, Reporter reporter) {
  // Called on its own, a chart starts from the highest chart id in use at this moment.
  if (!inListRun) labelCeiling = mesh->getMaxChartId(textureUnit);
  // Has to come before the overlap search, which reports its pairs in group ids.
  assignFaceGroups(chart);
  checker->setTextureUnit(textureUnit);
  checker->setOverlapCheckMode(kCheckMode);
  const GroupPairs pairs =
      findChartOverlaps(chart, UnwrapProgressReporter::createChildProgressReporter(reporter, 0.5, false));
  if (pairs.empty()) return 0;
  return resolveOverlaps(chart, pairs,
                         UnwrapProgressReporter::createChildProgressReporter(reporter, 0.5, false));
}

void RestrictedOverlapResolution::assignFaceGroups(const std::shared_ptr<Chart>& chart) {
  IUVMesh& m = *mesh;
  // Without face indices the group ids stay as they are and decide alone what moves together.
  if (!m.hasTriangleFaceIdxArray()) return;
  std::map<unsigned, unsigned> number;
  for (unsigned t : chart->triangles) {
    // Faces are numbered from 0 in the order they are met: faces 7, 7, 3, 7 give groups 0, 0, 1,
    // 0. The size is read before the insertion, and emplace keeps the number of a face that is
    // already known.
    const auto it = number.emplace(m.getTriangleFaceIdx(t), unsigned(number.size())).first;
    m.setTriangleGroupId(t, it->second);
  }
}

// Compares every UV point with the first one only, which is enough to tell whether all lie in one
// spot. A chart without UV points counts as collapsed.
bool RestrictedOverlapResolution::hasCollapsedUVs(const std::shared_ptr<Chart>& chart) const {
  if (chart->uvPoints.empty()) return true;
  const Vec2f q = mesh->getUVPointTexCoord(*chart->uvPoints.begin(), textureUnit);
  for (unsigned uv : chart->uvPoints) {
    const Vec2f& p = mesh->getUVPointTexCoord(uv, textureUnit);
    if (squaredDistance(p, q) <= kSamePosition) continue;
    // Both coordinates have to be close: an offset of (9e-6, 9e-6) still counts as collapsed, one
    // of (2e-5, 0) does not.
    if (std::fabs(p.x - q.x) < kCollapsedCoordinate && std::fabs(p.y - q.y) < kCollapsedCoordinate) continue;
    return false;
  }
  return true;
}

RestrictedOverlapResolution::GroupPairs RestrictedOverlapResolution::findChartOverlaps(
    const std::shared_ptr<Chart>& chart, Reporter reporter) {
  GroupPairs out;
  const IUVMesh& m = *mesh;
  // A collapsed chart is not given to the checker. Pairing each group with itself makes moveGroups
  // give every group a label of its own, which breaks the chart up by groups.
  if (hasCollapsedUVs(chart)) {
    UnwrapProgressReporter::setRange(reporter, 10);
    UnwrapProgressReporter::beginProgress(reporter, "");
    for (unsigned t : chart->triangles) {
      const unsigned g = m.getTriangleGroupId(t);
      out.insert({g, g});
    }
    UnwrapProgressReporter::endProgress(reporter);
    return out;
  }
  checker->setTriangles(chart->triangles);
  checker->computeOverlaps(true, std::move(reporter));  // a cancel leaves the pairs found so far
  for (const auto& [a, b] : *checker->getOverlapResult()) {
    const unsigned ga = m.getTriangleGroupId(a), gb = m.getTriangleGroupId(b);
    // The smaller id goes first, so triangle hits between groups 5 and 2 and between 2 and 5 name
    // the same pair (2, 5). Two overlapping triangles of one group give a pair such as (2, 2).
    out.insert({std::min(ga, gb), std::max(ga, gb)});
  }
  return out;
}

unsigned RestrictedOverlapResolution::countGroupTriangles(const std::shared_ptr<Chart>& chart,
                                                          unsigned group) const {
  // moveGroups fills groupTriangles before it compares sizes; the count over the chart covers a
  // group that the map does not hold.
  const auto it = groupTriangles.find(group);
  if (it != groupTriangles.end()) return unsigned(it->second.size());
  unsigned n = 0;
  for (unsigned t : chart->triangles) n += mesh->getTriangleGroupId(t) == group;
  return n;
}

// Labels the groups that have to leave the chart, then splits by label. Label 0 means the triangle
// stays. Returns false on a cancel, before any chart is split and before level is filled in.
bool RestrictedOverlapResolution::moveGroups(const std::shared_ptr<Chart>& chart, const GroupPairs& pairs,
                                             Reporter reporter, Level& level) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  UnwrapProgressReporter::setRange(reporter, unsigned(std::min<std::size_t>(2 * pairs.size(), 0xFFFFFFFFu)));
  UnwrapProgressReporter::beginProgress(reporter, "Resolve Overlaps");
  groupTriangles.clear();
  for (unsigned t : chart->triangles) {
    // Clearing all indices first is what lets the loop below read a nonzero index as a group that
    // has already moved.
    m.setChartIdx(t, unit, 0);
    groupTriangles[m.getTriangleGroupId(t)].push_back(t);
  }
  // Labels only have to differ within the chart; above the chart indices in use they also name no
  // other chart. Near the top of the range they start again at 1.
  if (labelCeiling >
      kInvalidId - 2 - 2 * unsigned(std::min<std::size_t>(chart->triangles.size(), kInvalidId / 4)))
    labelCeiling = 0;
  std::set<unsigned> used = {0};
  unsigned next = labelCeiling + 1;
  for (const auto& [a, b] : pairs) {
    // The smaller group moves; on a tie the second one.
    const unsigned moving = countGroupTriangles(chart, a) < countGroupTriangles(chart, b) ? a : b;
    const unsigned label = next++;
    used.insert(label);
    const auto it = groupTriangles.find(moving);
    // A group moves as a whole: one that already moved keeps its label, and this one is given back.
    if (it != groupTriangles.end() && !it->second.empty() && m.getChartIdx(it->second.front(), unit) != 0) {
      used.erase(label);
      next = label;
    } else if (it != groupTriangles.end()) {
      for (unsigned t : it->second) m.setChartIdx(t, unit, label);
    }
    if (!UnwrapProgressReporter::incProgress(reporter, 1)) return false;
  }
  bool anyStays = false;
  // Must be known before the split: if every triangle got a label, nothing would be left for the
  // chart itself.
  for (unsigned t : chart->triangles) anyStays = anyStays || m.getChartIdx(t, unit) == 0;
  if (anyStays) {
    // What stays may have lost its connection through the groups that left, so label 0 is split
    // further. The result is taken as the next free label.
    next = splitIntoConnectedComponents(mesh, chart, unit, next, 0);
  } else if (used.size() > 1) {
    // All groups moved, so the one with the highest label becomes the remainder of the chart. With
    // labels 8 and 9, label 9 turns into 0 and 8 is split off. A single group that overlaps itself
    // ends up at 0 again, with no label left to split by.
    const unsigned last = *used.rbegin();
    for (unsigned t : chart->triangles)
      if (m.getChartIdx(t, unit) == last) m.setChartIdx(t, unit, 0);
    used.erase(last);
  }
  // The ceiling is the last label handed out: from 7, with 8 and 9 used, next is 10 and the
  // ceiling becomes 9. The test for 0 avoids wrapping below zero, and the maximum keeps returned
  // labels from lowering the ceiling.
  labelCeiling = std::max(labelCeiling, next == 0 ? 0 : next - 1);
  groupTriangles.clear();

  level.chart = chart;
  // Taken before the split, so that the level covers exactly the charts which splitChart appends.
  level.begin = newCharts.size();
  orb::uv::splitChart(mesh, chart, newCharts, unit, false);
  level.next = newCharts.size();
  level.noNewCharts = level.next == level.begin;
  level.inputPending = !chart->triangles.empty();
  level.reporter = std::move(reporter);
  return true;
}

// Done means the piece is finished and its report ended. Resolve means that pairs holds overlaps
// to split by; the reporter then stays open, as the deeper level still reports through it, and
// resolveOverlaps ends it later.
RestrictedOverlapResolution::Step RestrictedOverlapResolution::reunwrapAndCheck(
    const std::shared_ptr<Chart>& part, bool noNewCharts, Reporter reporter, GroupPairs& pairs) {
  UnwrapProgressReporter::setRange(reporter, 100);
  UnwrapProgressReporter::beginProgress(reporter, "Re-unwrap and resolve overlaps");
  // A piece in several UV components is not flattened again but takes the reference layout at
  // once.
  if (!isSingleUVComponent(part)) {
    reunwrapChart(part);
    UnwrapProgressReporter::endProgress(reporter);
    return Step::Done;
  }
  // Flattening changes the UV positions, so overlaps are searched afterwards, and the component
  // test is repeated below as well.
  reflatten(part);
  pairs = findChartOverlaps(part, UnwrapProgressReporter::createChildProgressReporter(reporter, 0.5, false));
  if (noNewCharts) {
    // Nothing was split off: a piece that still overlaps ends the recursion with the unit-4 layout.
    if (!pairs.empty() || !isSingleUVComponent(part)) reunwrapChart(part);
  } else if (!pairs.empty()) {
    // Splitting goes on only where the last split produced new charts; this is what keeps the loop
    // in resolveOverlaps finite.
    return Step::Resolve;
  } else if (!isSingleUVComponent(part)) {
    reunwrapChart(part);
  }
  UnwrapProgressReporter::endProgress(reporter);
  return Step::Done;
}

int RestrictedOverlapResolution::resolveOverlaps(const std::shared_ptr<Chart>& chart, const GroupPairs& pairs,
                                                 Reporter reporter) {
  // Depth first over the pieces with an explicit stack (a chart of many faces may be split once per
  // face, one inside the other).
  std::vector<Level> stack(1);
  // The first level has no callerReporter, since no flattening led to it.
  if (!moveGroups(chart, pairs, std::move(reporter), stack.back())) return kCancelled;
  while (!stack.empty()) {
    Level& level = stack.back();
    std::shared_ptr<Chart> part;
    bool noNew = false;
    Reporter partReporter;
    if (level.next > level.begin) {
      // Fetched by index each time, because newCharts may have grown since this level was last on
      // top.
      part = newCharts[--level.next];
      partReporter = UnwrapProgressReporter::createChildProgressReporter(level.reporter, 0.5, false);
    } else if (level.inputPending) {
      level.inputPending = false;
      part = level.chart;
      // Only the chart itself carries the flag. A level that split nothing has no new charts
      // either, so its one remaining step cannot return Resolve and the level is popped next.
      noNew = level.noNewCharts;
    } else {
      // The level's own report ends first, then that of the flattening it was opened under, from
      // the inside out.
      UnwrapProgressReporter::endProgress(level.reporter);
      UnwrapProgressReporter::endProgress(level.callerReporter);
      stack.pop_back();
      continue;
    }
    GroupPairs partPairs;
    if (reunwrapAndCheck(part, noNew, partReporter, partPairs) != Step::Resolve) continue;
    Level inner;
    if (!moveGroups(part, partPairs,
                    UnwrapProgressReporter::createChildProgressReporter(partReporter, 0.5, false), inner))
      return kCancelled;
    inner.callerReporter = partReporter;
    // Pushing may move the stack's storage, so the reference level must not be used after this
    // line.
    stack.push_back(std::move(inner));
  }
  return 0;
}

// Flood fill that marks visits in the chart indices: kInvalidId is a triangle of this chart not
// yet reached, 1 one that was queued. Neighbours with another index are passed over, which keeps
// the fill inside the chart. An empty chart has 0 components and gives false.
bool RestrictedOverlapResolution::isSingleUVComponent(const std::shared_ptr<Chart>& chart) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  for (unsigned t : chart->triangles) m.setChartIdx(t, unit, kInvalidId);
  unsigned components = 0;
  std::deque<unsigned> queue;
  for (unsigned start : chart->triangles) {
    if (m.getChartIdx(start, unit) != kInvalidId) continue;
    ++components;
    m.setChartIdx(start, unit, 1);
    queue.push_back(start);
    while (!queue.empty()) {
      const unsigned t = queue.front();
      queue.pop_front();
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
        if (uv == kInvalidId) continue;
        // Neighbours are found through shared UV points and not through shared edges, so two
        // triangles that touch in a single UV point are one component.
        for (auto it = m.uvPointIterator(uv, unit); !it.stop(); ++it) {
          const unsigned n = orb::geometry::IRawMesh::triangleFromEdge(*it);
          if (n == kInvalidId || m.getChartIdx(n, unit) != kInvalidId) continue;
          m.setChartIdx(n, unit, 1);
          queue.push_back(n);
        }
      }
    }
  }
  // Replaces the marks with the chart's id, so callers find valid chart indices whatever the
  // result is.
  for (unsigned t : chart->triangles) m.setChartIdx(t, unit, chart->id);
  return components == 1;
}

// Gives the piece the UV layout of the reference unit: collect the positions, merge the UV points
// of each mesh point into one, then split them again where the reference has different positions.
// All checks come before the first write, so an early return leaves the piece unchanged.
void RestrictedOverlapResolution::reunwrapChart(const std::shared_ptr<Chart>& chart) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  const std::vector<unsigned>& triangles = chart->triangles;
  // The reference positions of every corner, read before anything is written (the unit may be unit 4
  // itself). A corner without a finite reference position keeps the piece as it is.
  if (!m.hasExplicitTexCoordIndices(kReferenceUnit)) return;
  // Corner k of the i-th listed triangle is at 3 * i + k, counted by position in the list and not
  // by triangle id.
  std::vector<Vec2f> reference(3 * triangles.size());
  const std::size_t indexed = m.meshData().texCoords[kReferenceUnit].indices.size();
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const unsigned t = triangles[i];
    // The index table of the reference unit may be shorter than the triangle list, so the triangle
    // id is checked before the lookup.
    if (t >= indexed) return;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned id = m.texCoordTriIndices(t, kReferenceUnit)[k];
      if (!m.isValidTexCoord(id, kReferenceUnit)) return;
      const Vec2f& g = m.texCoord(id, kReferenceUnit);
      if (!std::isfinite(g.x) || !std::isfinite(g.y)) return;
      reference[3 * i + k] = g;
    }
  }

  // One UV point per mesh point, its position unset.
  const Vec2f unset(FLT_MAX, FLT_MAX);
  std::unordered_map<unsigned, unsigned> first;
  for (unsigned t : triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * t + k;
      const unsigned p = m.triangle(t)[k];
      const auto found = first.find(p);
      if (found == first.end()) {
        // The UV point of the first corner met becomes the shared one; later corners of the same
        // mesh point are attached to it.
        const unsigned uv = m.edgeUVPoint(e, unit);
        first.emplace(p, uv);
        m.setUVPointTexCoord(uv, unset, unit);
      } else if (m.edgeUVPoint(e, unit) != found->second) {
        m.setEdgeUVPoint(e, found->second, unit, false);
      }
    }

  // The reference positions; a mesh point met at several positions gets a UV point per position.
  std::map<unsigned, std::map<Vec2f, unsigned, orbRawMeshTools::Vec2FCmp>> extra;
  for (std::size_t i = 0; i < triangles.size(); ++i)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned e = 3 * triangles[i] + k;
      const Vec2f& g = reference[3 * i + k];
      const Vec2f q = m.edgeStartUVPointTexCoord(e, unit);
      // Example for a mesh point with reference positions A, A, B: the first corner finds the
      // marker and writes A, the second matches A, the third gets a new UV point at B. A later
      // corner at B finds that point in extra.
      if (squaredDistance(q, unset) <= kSamePosition || squaredDistance(q, g) <= kSamePosition) {
        m.setUVPointTexCoord(m.edgeUVPoint(e, unit), g, unit);
        continue;
      }
      auto& positions = extra[m.edgeStart(e)];
      const auto known = positions.find(g);
      if (known != positions.end()) {
        m.setEdgeUVPoint(e, known->second, unit, false);
        continue;
      }
      // The corner is attached to the new point before anything is written, so the shared point
      // keeps its position for the other corners.
      const unsigned uv = m.addUVPoint(m.edgeStart(e));
      m.setEdgeUVPoint(e, uv, unit, false);
      m.setUVPointTexCoord(uv, g, unit);
      positions.emplace(g, uv);
    }

  // Merging and adding changed which UV points the corners use, so the set is rebuilt from the
  // corners; otherwise it would still list detached points and lack the new ones.
  chart->uvPoints.clear();
  for (unsigned t : triangles)
    for (unsigned k = 0; k < 3; ++k) chart->uvPoints.insert(m.edgeUVPoint(3 * t + k, unit));
}

}  // namespace orb::uv
