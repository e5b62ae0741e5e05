#include "orbuv/overlap/MaxAvgChartSizeOverlapResolution.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <unordered_set>
#include <utility>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/segmentation/ChartSplitting.h"
#include "orbuv/tools/Geodesics.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "overlap/OverlapResolutionDetail.h"

namespace orb::uv {

using Reporter = std::shared_ptr<UnwrapProgressReporter>;

namespace {

constexpr unsigned kArrays = detail::kGeodesicArrays | detail::kSegmentationArrays;
constexpr unsigned kCheckMode =
    OverlapChecker::IgnoreDegenerateTriangles | OverlapChecker::SelectedTrianglesOnly;

// Which grown regions must not unite: for each region root, the roots it conflicts with. A root's
// conflicts live in a slot; when two regions unite, the smaller slot is moved into the larger one and
// the survivor takes that slot, so every conflict moves O(log) times and memory stays linear in the
// reported pairs (a bit matrix over all labels would be quadratic).
class Conflicts {
 public:
  explicit Conflicts(unsigned labels) : m_slotOf(labels), m_adjacent(labels) {
    for (unsigned l = 0; l < labels; ++l) m_slotOf[l] = l;
  }

  void add(unsigned a, unsigned b) { link(m_slotOf[a], m_slotOf[b]); }
  bool has(unsigned a, unsigned b) const { return m_pairs.count(key(m_slotOf[a], m_slotOf[b])) != 0; }

  // Region `from` joins region `into` (no conflict between them): into holds both regions' conflicts.
  void unite(unsigned into, unsigned from) {
    unsigned big = m_slotOf[into], small = m_slotOf[from];
    if (m_adjacent[small].size() > m_adjacent[big].size()) std::swap(big, small);
    std::vector<unsigned> moved = std::move(m_adjacent[small]);
    m_adjacent[small] = {};
    for (unsigned x : moved)
      if (m_pairs.erase(key(x, small))) link(x, big);
    m_slotOf[into] = big;
  }

 private:
  static std::uint64_t key(unsigned a, unsigned b) {
    return a < b ? (std::uint64_t(a) << 32) | b : (std::uint64_t(b) << 32) | a;
  }
  void link(unsigned a, unsigned b) {
    if (!m_pairs.insert(key(a, b)).second) return;
    m_adjacent[a].push_back(b);
    m_adjacent[b].push_back(a);
  }

  std::vector<unsigned> m_slotOf;                 // root label -> slot
  std::vector<std::vector<unsigned>> m_adjacent;  // slot -> conflicting slots (entries of dead slots stay)
  std::unordered_set<std::uint64_t> m_pairs;      // the live conflicts, by slot pair
};

// A triangle's distance key for the growth queue: NaN sorts last.
inline float queueDistance(float d) { return std::isnan(d) ? INFINITY : d; }

}  // namespace

// The new charts of one split: positions [begin, end) of the result list; whether every triangle was
// claimed by a region (the largest region then stays in the input chart); the progress share of each
// new chart's check.
struct MaxAvgChartSizeOverlapResolution::Split {
  std::size_t begin = 0, end = 0;
  bool allClaimed = false;
  double share = 0.0;
};

MaxAvgChartSizeOverlapResolution::MaxAvgChartSizeOverlapResolution()
    : SplittingOverlapResolution("Overlap Resolution", kArrays) {}

MaxAvgChartSizeOverlapResolution::MaxAvgChartSizeOverlapResolution(
    const MaxAvgChartSizeOverlapResolution& other) = default;

MaxAvgChartSizeOverlapResolution::~MaxAvgChartSizeOverlapResolution() = default;

std::shared_ptr<OverlapResolutionStrategy> MaxAvgChartSizeOverlapResolution::clone() const {
  return std::make_shared<MaxAvgChartSizeOverlapResolution>(*this);
}

int MaxAvgChartSizeOverlapResolution::resolveChart(const std::shared_ptr<Chart>& chart, Reporter reporter) {
  checker->setTextureUnit(textureUnit);
  checker->setOverlapCheckMode(kCheckMode);
  auto pairs =
      findChartOverlaps(chart, UnwrapProgressReporter::createChildProgressReporter(reporter, 0.5, false));
  if (!pairs) return kCancelled;
  if (pairs->empty()) return 0;
  return resolveOverlaps(chart, *pairs,
                         UnwrapProgressReporter::createChildProgressReporter(reporter, 0.5, false));
}

std::shared_ptr<const OverlapChecker::OverlapPairs> MaxAvgChartSizeOverlapResolution::findChartOverlaps(
    const std::shared_ptr<Chart>& chart, Reporter reporter) {
  checker->setTriangles(chart->triangles);
  if (!checker->computeOverlaps(true, std::move(reporter))) return nullptr;
  return checker->getOverlapResult();
}

bool MaxAvgChartSizeOverlapResolution::splitOnce(const std::shared_ptr<Chart>& chart,
                                                 const OverlapPairs& pairs, Reporter reporter, Split& split) {
  IUVMesh& m = *mesh;
  const unsigned unit = textureUnit;
  UnwrapProgressReporter::setRange(reporter, 8);
  UnwrapProgressReporter::beginProgress(reporter, "Resolve Overlaps");
  const std::vector<unsigned> triangles = chart->triangles;
  detail::TriangleMarks marks(inChart, m, triangles);

  // Labels: each triangle of a pair seeds a region of its own, numbered in chart order.
  for (unsigned t : triangles) m.setChartIdx(t, unit, 0);
  for (const auto& p : pairs)
    if (inChart.test(p.first) && inChart.test(p.second)) {
      m.setChartIdx(p.first, unit, kInvalidId);
      m.setChartIdx(p.second, unit, kInvalidId);
    }
  std::vector<unsigned> seeds;
  for (unsigned t : triangles)
    if (m.getChartIdx(t, unit) == kInvalidId) {
      seeds.push_back(t);
      m.setChartIdx(t, unit, unsigned(seeds.size()));
    }
  const unsigned labels = unsigned(seeds.size()) + 1;
  Conflicts conflicts(labels);
  for (const auto& p : pairs)
    if (inChart.test(p.first) && inChart.test(p.second))
      conflicts.add(m.getChartIdx(p.first, unit), m.getChartIdx(p.second, unit));
  std::vector<unsigned> parent(labels, 0);
  auto root = [&parent](unsigned l) {
    unsigned r = l;
    while (parent[r] != 0) r = parent[r];
    while (parent[l] != 0 && parent[l] != r) {
      const unsigned next = parent[l];
      parent[l] = r;
      l = next;
    }
    return r;
  };

  // Surface distance from the seeds' corners, per UV point and per triangle.
  std::vector<unsigned> sources;
  for (unsigned t : seeds)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned uv = m.edgeUVPoint(3 * t + k, unit);
      if (uv != kInvalidId) sources.push_back(uv);
    }
  std::sort(sources.begin(), sources.end());
  sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  utils::computeGeodesicDistance(mesh, chart, sources, unit, {}, chart->triangles);
  utils::computeGeodesicDistancePerTriangle(mesh, chart, unit);
  if (!UnwrapProgressReporter::incProgress(reporter, 1)) return false;

  // Growth: the nearest triangle of a region claims its unclaimed neighbours across segmentation
  // edges that lie no nearer to the seeds, and two regions that meet unite unless they conflict.
  const unsigned uvPoints = m.maxUVPointId() == kInvalidId ? 0 : m.maxUVPointId() + 1;
  auto distance = [&](unsigned uv) { return uv < uvPoints ? m.getGeodesicDistance(uv, unit) : FLT_MAX; };
  using Item = std::pair<float, unsigned>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (unsigned t : seeds) queue.emplace(queueDistance(m.getTriangleFeatureDistance(t, unit)), t);
  while (!queue.empty()) {
    const unsigned j = queue.top().second;
    queue.pop();
    const unsigned k = root(m.getChartIdx(j, unit));
    m.setChartIdx(j, unit, k);
    for (unsigned c = 0; c < 3; ++c) {
      const unsigned e = 3 * j + c;
      const unsigned s = m.findSegmentationEdge(e, unit);
      if (s == kInvalidId) continue;
      for (unsigned h : m.getSegmentationEdgeToEdgeBackRefs(s, unit)) {
        const unsigned t = orb::geometry::IRawMesh::triangleFromEdge(h);
        if (t == kInvalidId || !inChart.test(t)) continue;
        const unsigned label = m.getChartIdx(t, unit);
        if (label >= labels) continue;
        const unsigned p = root(label);
        if (p != label) m.setChartIdx(t, unit, p);
        if (p == k) continue;
        if (p != 0) {
          if (!conflicts.has(k, p)) {
            parent[p] = k;
            conflicts.unite(k, p);
          }
          continue;
        }
        const float from = distance(m.edgeUVPoint(e, unit));
        for (unsigned i = 0; i < 3; ++i)
          if (distance(m.edgeUVPoint(3 * t + i, unit)) >= from) {
            m.setChartIdx(t, unit, k);
            queue.emplace(queueDistance(m.getTriangleFeatureDistance(t, unit)), t);
            break;
          }
      }
    }
  }
  if (!UnwrapProgressReporter::incProgress(reporter, 1)) return false;

  // Every triangle gets its region's root; the largest region stays when all were claimed, else the
  // unclaimed triangles are split into their connected pieces, the first of which stays.
  std::map<unsigned, unsigned> counts;
  for (unsigned t : triangles) {
    const unsigned label = root(m.getChartIdx(t, unit));
    m.setChartIdx(t, unit, label);
    ++counts[label];
  }
  unsigned largest = 0, most = 0;
  for (const auto& [label, count] : counts)
    if (count > most) {
      largest = label;
      most = count;
    }
  split.allClaimed = counts.count(0) == 0;
  if (split.allClaimed) {
    for (unsigned t : triangles)
      if (m.getChartIdx(t, unit) == largest) m.setChartIdx(t, unit, 0);
  } else {
    splitIntoConnectedComponents(mesh, chart, unit, counts.rbegin()->first + 1, 0);
  }

  split.begin = newCharts.size();
  orb::uv::splitChart(mesh, chart, newCharts, unit, false);
  split.end = newCharts.size();
  split.share = split.end > split.begin ? 0.25 / double(split.end - split.begin) : 0.0;
  return UnwrapProgressReporter::incProgress(reporter, 1);
}

int MaxAvgChartSizeOverlapResolution::resolveOverlaps(const std::shared_ptr<Chart>& chart,
                                                      const OverlapPairs& pairs, Reporter reporter) {
  // The pieces are resolved depth first, as a recursion over the new charts of each split would,
  // with an explicit stack: a chart that keeps folding may be split very many times.
  struct Level {
    std::shared_ptr<Chart> chart;  // the split chart
    Split split;
    std::size_t next;   // new charts [split.begin, next) are still to be resolved, last first
    bool inputPending;  // the split chart still to be re-flattened and checked
    Reporter reporter;
  };
  std::vector<Level> stack;
  auto push = [&](const std::shared_ptr<Chart>& c, const OverlapPairs& p, Reporter r) {
    Split s;
    if (!splitOnce(c, p, r, s)) return false;
    stack.push_back(Level{c, s, s.end, s.allClaimed, std::move(r)});
    return true;
  };
  if (!push(chart, pairs, std::move(reporter))) return kCancelled;
  while (!stack.empty()) {
    Level& level = stack.back();
    std::shared_ptr<Chart> part;
    double share = 0.0;
    if (level.next > level.split.begin) {
      part = newCharts[--level.next];
      share = level.split.share;
    } else if (level.inputPending) {
      level.inputPending = false;
      part = level.chart;
    } else {
      if (!UnwrapProgressReporter::incProgress(level.reporter, 1)) return kCancelled;
      UnwrapProgressReporter::endProgress(level.reporter);
      stack.pop_back();
      continue;
    }
    const Reporter parentReporter = level.reporter;
    reflatten(part);
    auto partPairs = findChartOverlaps(
        part, UnwrapProgressReporter::createChildProgressReporter(parentReporter, share, false));
    if (!partPairs) return kCancelled;
    if (partPairs->empty()) continue;
    if (!push(part, *partPairs,
              UnwrapProgressReporter::createChildProgressReporter(parentReporter, share, false)))
      return kCancelled;
  }
  return 0;
}

}  // namespace orb::uv
