#include "orbuv/packing/ChartMerger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/mesh/SpatialHashTables.h"
#include "orbuv/mesh/Transformation2D.h"
#include "orbuv/tools/BoundaryLoops.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/tools/ConnectEdges.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"
#include "tools/EdgeSetsInternal.h"

namespace orb::uv {

namespace {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;
using Box2f = orb::math::BoundingBox<Vec2f>;
using TablePtr = std::shared_ptr<SpatialTriangleHashTable>;

// Two cut sides whose squared UV distance, relative to the whole UV area, is at most this are welded.
constexpr double kWeldTolerance = 1.1920929e-7;  // 2^-23
// UVs closer than this (squared) count as one position.
constexpr float kSamePosition = 1.4210855e-14f;  // 2^-46
// Anchor vectors of the fit no longer than this give no similarity.
constexpr double kMinAnchorLength = 1.1920929e-7;  // 2^-23

// The N corner and its texture coordinate that a seam corner of C is matched to.
struct Match {
  unsigned corner = kInvalidId;
  unsigned texCoord = kInvalidId;
};
// C corner -> match, ascending by corner.
using Correspondence = std::map<unsigned, Match>;

double squaredDistance(const Vec2f& a, const Vec2f& b) {
  const double dx = double(a.x) - double(b.x), dy = double(a.y) - double(b.y);
  return dx * dx + dy * dy;
}

bool isFinite(const Vec2f& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Bucket count of a chart's overlap table: enough buckets that a bucket holds few triangles, so a
// large chart that receives many merges is not searched through a few crowded lists. The buckets
// only sort candidates; which triangles overlap does not depend on their number.
unsigned bucketCountFor(std::size_t triangles) {
  static const unsigned primes[] = {61,    127,   251,   509,    1021,   1999,   4093,   8191,
                                    16381, 32749, 65521, 131071, 262139, 524287, 1048573};
  for (unsigned p : primes)
    if (p >= triangles) return p;
  return primes[sizeof(primes) / sizeof(primes[0]) - 1];
}

// Query triangles wider than this many cells of a fine table are looked up in its coarse table,
// whose cells are this many times larger: a triangle far larger than the chart's own (a seam
// snapped across a cut of the neighbour) would otherwise enumerate a huge block of fine cells.
constexpr float kCoarseFactor = 16.0f;

// The overlap tables of one chart: a fine table whose cells fit the chart's own triangles and,
// once a query needs it, a coarse one.
struct OverlapTables {
  TablePtr fine, coarse;
  float cell = 0.0f;  // of the fine table
};

// What an attempt may change of chart C, saved so that an undone merge leaves C bit for bit as it
// was: the texture-coordinate ids and UV points of its corners, the positions of those texture
// coordinates, its point sets, and the number of texture-coordinate slots (coordinates added by the
// attempt are removed again).
struct ChartSnapshot {
  std::vector<orb::math::Vec3<unsigned>> texCoordIds;  // per triangle of C
  std::vector<orb::math::Vec3<unsigned>> uvPoints;     // per triangle of C
  std::vector<std::pair<unsigned, Vec2f>> positions;   // per distinct texture-coordinate id
  std::set<unsigned> chartUVPoints;
  std::set<unsigned> chartPins;
  unsigned texCoordSlots = 0;
};

// One mergeCharts call: the list, the overlap tables and the sets live for the call only.
class MergeRun {
 public:
  MergeRun(const std::shared_ptr<IUVMesh>& mesh, unsigned unit, const BitField& fixed,
           const BitField& validEdges, const std::vector<unsigned>& cutEdges, unsigned mode,
           unsigned maxChartSize, const std::shared_ptr<ChartParametrizationStrategy>& parametrization,
           std::set<unsigned>& unmerged, ChartList& charts)
      : meshPtr(mesh),
        m(*mesh),
        unit(unit),
        fixed(fixed),
        validEdges(validEdges),
        cutEdges(cutEdges),
        mode(mode),
        maxChartSize(maxChartSize),
        parametrization(parametrization),
        unmerged(unmerged),
        charts(charts) {}

  unsigned run();

 private:
  bool hasMode(unsigned bit) const { return (mode & bit) != 0; }
  bool edgeAllowed(unsigned h) const { return validEdges.empty() || validEdges.test(h); }
  unsigned chartOf(unsigned halfEdge) const { return m.getChartIdx(halfEdge / 3, unit); }
  // A chart id that names a chart of the list (position equal to id).
  bool isChart(unsigned id) const { return id < charts.size() && charts[id] && charts[id]->id == id; }
  bool isPinnedChart(const Chart& chart) const;
  bool hasValidCorners(const Chart& chart) const;

  void collectCandidates();
  void weldCutEdges();
  void initOverlapTables();
  void processCandidate(unsigned c);
  // Corners of the UV point in the unit.
  template <class F>
  void forCorners(unsigned uv, F&& f) const {
    for (auto it = m.uvPointIterator(uv, unit); !it.stop(); ++it) f(*it);
  }

  Correspondence correspond(unsigned c, unsigned n, const std::set<unsigned>& seam) const;
  bool fit(const Correspondence& corr, std::shared_ptr<orb2DTrafoComposition<double>>& similarity) const;
  void save(const Chart& chart, ChartSnapshot& snapshot) const;
  void restore(Chart& chart, const ChartSnapshot& snapshot);
  void ownTexCoords(const Chart& chart);
  void reflatten(const std::shared_ptr<Chart>& chart, const std::set<unsigned>& seam);
  bool rejectMove(unsigned c, unsigned n);
  TablePtr makeTable(const std::vector<unsigned>& triangles, float cell) const;
  OverlapTables makeTables(const std::vector<unsigned>& triangles) const;
  bool overlaps(const std::vector<unsigned>& query, OverlapTables& tables,
                const std::vector<unsigned>& stored);
  void mergeAlongEdges(unsigned c, unsigned n, const std::set<unsigned>& seam, const Correspondence& corr);
  bool weldTargetMatches(unsigned nCorner, const Match* match) const;
  void renumber();

  std::shared_ptr<IUVMesh> meshPtr;
  IUVMesh& m;
  const unsigned unit;
  const BitField& fixed;
  const BitField& validEdges;
  const std::vector<unsigned>& cutEdges;
  const unsigned mode;
  const unsigned maxChartSize;
  const std::shared_ptr<ChartParametrizationStrategy>& parametrization;
  std::set<unsigned>& unmerged;
  ChartList& charts;

  // (3D area, list position), ascending by area, equal areas in list order.
  std::vector<std::pair<float, unsigned>> candidates;
  std::vector<char> hasArea;  // per position: areas computed in the candidate step
  double areaSum = 0.0;
  float maxArea = 0.0f;
  bool unitHasPins = false;

  std::vector<OverlapTables> tables;  // per position
  Box2f workBox;
  float cellSize = 0.0f;  // twice the mean UV edge of the unit
  bool parametrizationReady = false;
  unsigned result = 0;
};

bool MergeRun::isPinnedChart(const Chart& chart) const {
  if (!chart.pinnedUVPoints.empty()) return true;
  // A chart whose pin set is out of date still keeps its pinned UV points in place.
  if (!unitHasPins) return false;
  for (unsigned uv : chart.uvPoints)
    if (m.isUVPointPinned(uv, unit)) return true;
  return false;
}

bool MergeRun::hasValidCorners(const Chart& chart) const {
  for (unsigned t : chart.triangles) {
    if (!m.isValidTriangle(t) || m.getChartIdx(t, unit) != chart.id) return false;
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k;
      if (m.edgeUVPoint(h, unit) == kInvalidId || !m.isValidTexCoord(m.edgeStartTexCoordId(h, unit), unit))
        return false;
    }
  }
  return true;
}

void MergeRun::collectCandidates() {
  hasArea.assign(charts.size(), 0);
  bool any = false;
  for (unsigned i = 0; i < charts.size(); ++i) {
    const std::shared_ptr<Chart>& chart = charts[i];
    if (!isChart(i) || isPinnedChart(*chart)) continue;
    orbRawMeshTools::calculateChartArea(chart, unit);
    hasArea[i] = 1;
    // Ordered by surface area: the flattening gives every chart a UV size of its own (the conformal
    // map pins two points at (0, 0) and (1, 1)), so UV areas do not tell small charts from large
    // ones before the charts are scaled to one texel density.
    const float key = std::isfinite(chart->area3D) ? chart->area3D : 0.0f;
    candidates.emplace_back(key, i);
    maxArea = any ? std::max(maxArea, key) : key;
    if (std::isfinite(chart->uvArea)) areaSum += chart->uvArea;
    any = true;
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void MergeRun::weldCutEdges() {
  if (!(areaSum > 0.0)) return;
  for (std::size_t i = 0; i + 1 < cutEdges.size(); i += 2) {
    const unsigned e1 = cutEdges[i], e2 = cutEdges[i + 1];
    if (e1 >= IRawMesh::MIN_MARKER || e2 >= IRawMesh::MIN_MARKER || !m.isValidTriangle(e1 / 3) ||
        !m.isValidTriangle(e2 / 3))
      continue;
    const unsigned chart = chartOf(e1);
    if (chart != chartOf(e2) || fixed.test(chart)) continue;
    const unsigned corners[4] = {e1, IRawMesh::nextEdge(e1), e2, IRawMesh::nextEdge(e2)};
    bool usable = true;
    for (unsigned h : corners) {
      const unsigned uv = m.edgeUVPoint(h, unit);
      if (uv == kInvalidId || !m.isValidTexCoord(m.edgeStartTexCoordId(h, unit), unit) ||
          (unitHasPins && m.isUVPointPinned(uv, unit)))
        usable = false;
    }
    if (!usable) continue;
    const unsigned ta = m.edgeStartTexCoordId(e1, unit), tb = m.edgeEndTexCoordId(e1, unit);
    const unsigned tc = m.edgeStartTexCoordId(e2, unit), td = m.edgeEndTexCoordId(e2, unit);
    const Vec2f a = m.texCoord(ta, unit), b = m.texCoord(tb, unit);
    const Vec2f c = m.texCoord(tc, unit), d = m.texCoord(td, unit);
    if (ta == td || squaredDistance(a, d) / areaSum * 0.5 > kWeldTolerance) continue;
    if (tb == tc || squaredDistance(b, c) / areaSum * 0.5 > kWeldTolerance) continue;

    // UV points at the two points before the weld, so that those it leaves without corners leave
    // the chart's point set.
    std::vector<unsigned> before;
    for (unsigned p : {m.edgeStart(e1), m.edgeEnd(e1)})
      for (unsigned g : m.backRefs(p))
        if (chartOf(g) == chart) before.push_back(m.edgeUVPoint(g, unit));

    m.setTexCoord(ta, (a + d) * 0.5f, unit);
    m.setTexCoord(tb, (b + c) * 0.5f, unit);
    utils::mergeEdges(meshPtr, {e1, e2}, unit);
    if (isChart(chart))
      for (unsigned uv : before)
        if (!m.isUVPointUsed(uv, unit)) charts[chart]->uvPoints.erase(uv);
  }
}

void MergeRun::initOverlapTables() {
  tables.assign(charts.size(), OverlapTables());
  utils::calcTexCoordBoundingBox(workBox, charts);
  if (!workBox.isEmpty()) {
    const Vec2f w = workBox.size();
    workBox.min -= w;
    workBox.max += w * 2.0f;
  }
  cellSize = 2.0f * orbRawMeshTools::calcAvgUVEdgeLength(meshPtr, unit);
}

// A table of the triangles over the work box.
TablePtr MergeRun::makeTable(const std::vector<unsigned>& triangles, float cell) const {
  const Vec2f origin = workBox.isEmpty() ? Vec2f(0.0f, 0.0f) : workBox.min;
  auto table = std::make_shared<SpatialTriangleHashTable>(bucketCountFor(triangles.size()), origin, cell);
  table->addTexCoordTriangles(meshPtr, triangles, unit);
  return table;
}

// The fine table's cells are twice the mean UV edge of its own triangles (of the unit when those
// give none): charts are flattened each at a size of its own, so one cell size for the unit would
// put many triangles of a large chart into every cell, or give each triangle of a small chart
// thousands of cells. Cell sizes and bucket counts only sort candidates; which triangles overlap
// does not depend on them.
OverlapTables MergeRun::makeTables(const std::vector<unsigned>& triangles) const {
  OverlapTables t;
  t.cell = 2.0f * orbRawMeshTools::calcAvgUVEdgeLength(meshPtr, triangles, unit);
  if (!(t.cell > 0.0f) || !std::isfinite(t.cell)) t.cell = cellSize;
  t.fine = makeTable(triangles, t.cell);
  return t;
}

// Whether a UV triangle of the query overlaps one of the stored triangles that the tables hold.
bool MergeRun::overlaps(const std::vector<unsigned>& query, OverlapTables& t,
                        const std::vector<unsigned>& stored) {
  std::vector<unsigned> small, large;
  const float limit = kCoarseFactor * t.cell;
  for (unsigned q : query) {
    float lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
    for (unsigned k = 0; k < 3; ++k) {
      const Vec2f& p = m.edgeStartTexCoord(3 * q + k, unit);
      lo[0] = std::min(lo[0], p.x);
      lo[1] = std::min(lo[1], p.y);
      hi[0] = std::max(hi[0], p.x);
      hi[1] = std::max(hi[1], p.y);
    }
    (hi[0] - lo[0] <= limit && hi[1] - lo[1] <= limit ? small : large).push_back(q);
  }
  if (!small.empty() && orbRawMeshTools::hasUVOverlapWithNeighbours(meshPtr, small, t.fine, unit))
    return true;
  if (large.empty()) return false;
  if (!t.coarse) t.coarse = makeTable(stored, kCoarseFactor * t.cell);
  return orbRawMeshTools::hasUVOverlapWithNeighbours(meshPtr, large, t.coarse, unit);
}

// Which corners of N the seam corners of C lie on. Every corner of a seam UV point is matched to a
// corner of N at the same mesh point and to its texture coordinate; empty when some seam point has
// no corner of N.
Correspondence MergeRun::correspond(unsigned c, unsigned n, const std::set<unsigned>& seam) const {
  const Chart& N = *charts[n];
  std::vector<unsigned> cCorners;
  for (unsigned uv : seam)
    forCorners(uv, [&](unsigned h) {
      if (chartOf(h) == c) cCorners.push_back(h);
    });
  std::sort(cCorners.begin(), cCorners.end());

  // Per seam point in the order of its first corner: C's corners there and N's texture coordinates
  // there (each with the first of N's corners that carries it, in corner-list order).
  struct PointCorners {
    unsigned point = kInvalidId;
    std::vector<unsigned> cCorners;
    std::vector<std::pair<unsigned, unsigned>> nTexCoords;  // (texture coordinate, N corner)
  };
  std::vector<PointCorners> points;
  std::unordered_map<unsigned, std::size_t> pointIndex;
  for (unsigned h : cCorners) {
    const unsigned p = m.edgeStart(h);
    auto found = pointIndex.find(p);
    if (found == pointIndex.end()) {
      PointCorners entry;
      entry.point = p;
      for (unsigned g : m.backRefs(p)) {
        if (!N.uvPoints.count(m.edgeUVPoint(g, unit))) continue;
        const unsigned tc = m.edgeStartTexCoordId(g, unit);
        if (!m.isValidTexCoord(tc, unit)) continue;
        bool known = false;
        for (const auto& entryTc : entry.nTexCoords) known = known || entryTc.first == tc;
        if (!known) entry.nTexCoords.emplace_back(tc, g);
      }
      if (entry.nTexCoords.empty()) return {};
      // Ties between N's texture coordinates go to the smallest id.
      std::sort(entry.nTexCoords.begin(), entry.nTexCoords.end());
      found = pointIndex.emplace(p, points.size()).first;
      points.push_back(std::move(entry));
    }
    points[found->second].cCorners.push_back(h);
  }

  // Reference position: the mean of N's texture coordinate over the seam points where N has exactly
  // one; without such a point, N's smallest texture-coordinate id at the seam point of smallest id.
  Vec2d reference(0.0, 0.0);
  unsigned single = 0;
  for (const PointCorners& pc : points)
    if (pc.nTexCoords.size() == 1) {
      const Vec2f& p = m.texCoord(pc.nTexCoords[0].first, unit);
      reference += Vec2d(p.x, p.y);
      ++single;
    }
  if (single > 0) {
    reference /= double(single);
  } else if (!points.empty()) {
    const PointCorners* smallest = &points[0];
    for (const PointCorners& pc : points)
      if (pc.point < smallest->point) smallest = &pc;
    const Vec2f& p = m.texCoord(smallest->nTexCoords[0].first, unit);
    reference = Vec2d(p.x, p.y);
  }
  const auto nearestTo = [&](const PointCorners& pc, const Vec2d& to) {
    std::size_t best = 0;
    double bestDistance = 0.0;
    for (std::size_t k = 0; k < pc.nTexCoords.size(); ++k) {
      const Vec2f& p = m.texCoord(pc.nTexCoords[k].first, unit);
      const double dx = double(p.x) - to.x, dy = double(p.y) - to.y, d = dx * dx + dy * dy;
      if (k == 0 || d < bestDistance) {
        best = k;
        bestDistance = d;
      }
    }
    return Match{pc.nTexCoords[best].second, pc.nTexCoords[best].first};
  };

  Correspondence corr;
  for (const PointCorners& pc : points) {
    if (pc.nTexCoords.size() == 1) {
      for (unsigned h : pc.cCorners) corr[h] = Match{pc.nTexCoords[0].second, pc.nTexCoords[0].first};
      continue;
    }
    const Vec2f& first = m.edgeStartTexCoord(pc.cCorners[0], unit);
    bool together = true;
    for (unsigned h : pc.cCorners)
      together = together && squaredDistance(m.edgeStartTexCoord(h, unit), first) <= kSamePosition;
    if (together) {
      const Match match = nearestTo(pc, reference);
      for (unsigned h : pc.cCorners) corr[h] = match;
      continue;
    }
    // C is cut at this point too: each group of C's corners (one texture coordinate) takes N's texture
    // coordinate across its own seam edge, that is N's corner at the point in a triangle on the other
    // side of an edge of the group; a group without such an edge takes N's texture coordinate nearest
    // to its own position.
    std::map<unsigned, std::vector<unsigned>> groups;
    for (unsigned h : pc.cCorners) groups[m.edgeStartTexCoordId(h, unit)].push_back(h);
    for (const auto& group : groups) {
      Match match;
      for (unsigned h : group.second) {
        if (match.corner != kInvalidId) break;
        const unsigned p = pc.point;
        // The edge leaving the point in the corner's triangle: N's half-edge back to the point ends
        // there, and N's corner at the point follows it.
        std::vector<unsigned> across;
        m.findEdges(m.edgeEnd(h), p, across);
        for (unsigned r : across)
          if (match.corner == kInvalidId && chartOf(r) == n) match.corner = IRawMesh::nextEdge(r);
        // The edge entering the point: N's half-edge in the other direction starts there.
        across.clear();
        m.findEdges(p, m.edgeStart(IRawMesh::prevEdge(h)), across);
        for (unsigned r : across)
          if (match.corner == kInvalidId && chartOf(r) == n) match.corner = r;
      }
      if (match.corner != kInvalidId) {
        match.texCoord = m.edgeStartTexCoordId(match.corner, unit);
        // Prefer the representative corner of that texture coordinate.
        for (const auto& entry : pc.nTexCoords)
          if (entry.first == match.texCoord) match.corner = entry.second;
        if (!m.isValidTexCoord(match.texCoord, unit)) match = Match();
      }
      if (match.corner == kInvalidId) {
        const Vec2f& own = m.edgeStartTexCoord(group.second[0], unit);
        match = nearestTo(pc, Vec2d(own.x, own.y));
      }
      for (unsigned h : group.second) corr[h] = match;
    }
  }
  return corr;
}

// The similarity that maps two far-apart matched corners of C onto their N corners: anchors by
// repeated farthest-point search among the matched corners, then translation, rotation and uniform
// scaling about the first anchor's target. False when there is none.
bool MergeRun::fit(const Correspondence& corr,
                   std::shared_ptr<orb2DTrafoComposition<double>>& similarity) const {
  if (corr.empty()) return false;
  std::vector<unsigned> keys;
  keys.reserve(corr.size());
  for (const auto& entry : corr) keys.push_back(entry.first);

  unsigned start = keys[0], previous = kInvalidId;
  double best = 0.0;
  while (true) {
    unsigned candidate = kInvalidId;
    const Vec2f& from = m.edgeStartTexCoord(start, unit);
    const unsigned fromPoint = m.edgeStart(start);
    for (unsigned k : keys) {
      if (k == start) continue;
      const double d = squaredDistance(m.edgeStartTexCoord(k, unit), from);
      if (d > best && m.edgeStart(k) != fromPoint) {
        candidate = k;
        best = d;
      }
    }
    if (candidate == kInvalidId) break;
    previous = start;
    start = candidate;
  }
  const unsigned p0 = start, p1 = previous == kInvalidId ? start : previous;
  const Match& m0 = corr.at(p0);
  const Match& m1 = corr.at(p1);
  if (m0.corner == kInvalidId || m1.corner == kInvalidId || !m.isValidTexCoord(m0.texCoord, unit) ||
      !m.isValidTexCoord(m1.texCoord, unit))
    return false;

  const Vec2f& c0 = m.edgeStartTexCoord(p0, unit);
  const Vec2f& c1 = m.edgeStartTexCoord(p1, unit);
  const Vec2f& n0 = m.texCoord(m0.texCoord, unit);
  const Vec2f& n1 = m.texCoord(m1.texCoord, unit);
  const Vec2d uv0(c0.x, c0.y), t0(n0.x, n0.y);
  const Vec2d dC = Vec2d(c1.x, c1.y) - uv0, dN = Vec2d(n1.x, n1.y) - t0;
  const double lengthC = dC.length(), lengthN = dN.length();
  if (!(lengthC > kMinAnchorLength) || !(lengthN > kMinAnchorLength) || lengthN < 1e-8) return false;
  const Vec2d unitC = dC / lengthC, unitN = dN / lengthN;
  double angle = std::acos(std::clamp(unitC.dot(unitN), -1.0, 1.0));
  if (unitC.cross(unitN) < 0.0) angle = -angle;
  const double scale = lengthN / lengthC;
  if (!std::isfinite(angle) || !std::isfinite(scale)) return false;

  similarity = std::make_shared<orb2DTrafoComposition<double>>();
  similarity->append(std::make_shared<orb2DTranslation<double>>(t0 - uv0));
  similarity->append(std::make_shared<orb2DRotation<double>>(angle, t0, false));
  similarity->append(std::make_shared<orb2DScaling<double>>(scale, scale, t0));
  return true;
}

void MergeRun::save(const Chart& chart, ChartSnapshot& s) const {
  s.texCoordIds.clear();
  s.uvPoints.clear();
  s.positions.clear();
  s.texCoordIds.reserve(chart.triangles.size());
  s.uvPoints.reserve(chart.triangles.size());
  std::vector<unsigned> ids;
  for (unsigned t : chart.triangles) {
    const orb::math::Vec3<unsigned>& tc = m.texCoordTriIndices(t, unit);
    s.texCoordIds.push_back(tc);
    s.uvPoints.emplace_back(m.edgeUVPoint(3 * t, unit), m.edgeUVPoint(3 * t + 1, unit),
                            m.edgeUVPoint(3 * t + 2, unit));
    ids.insert(ids.end(), {tc.x, tc.y, tc.z});
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  for (unsigned id : ids)
    if (id != kInvalidId && m.isValidTexCoord(id, unit)) s.positions.emplace_back(id, m.texCoord(id, unit));
  s.chartUVPoints = chart.uvPoints;
  s.chartPins = chart.pinnedUVPoints;
  s.texCoordSlots = m.texCoordSlots(unit);
}

void MergeRun::restore(Chart& chart, const ChartSnapshot& s) {
  for (std::size_t i = 0; i < chart.triangles.size() && i < s.texCoordIds.size(); ++i) {
    const unsigned t = chart.triangles[i];
    if (m.texCoordTriIndices(t, unit) != s.texCoordIds[i])
      m.setTexCoordIndices(t, s.texCoordIds[i], unit, false);
    const unsigned saved[3] = {s.uvPoints[i].x, s.uvPoints[i].y, s.uvPoints[i].z};
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k;
      // A UV point that the flattening joined to a partner goes back to its corner, as long as the
      // table still holds it for the corner's point.
      if (m.edgeUVPoint(h, unit) != saved[k] && saved[k] != kInvalidId &&
          m.getPointOfUVPoint(saved[k]) == m.edgeStart(h))
        m.setEdgeUVPoint(h, saved[k], unit, true);
    }
  }
  for (const auto& entry : s.positions) m.setTexCoord(entry.first, entry.second, unit);
  // Coordinates that the attempt added are used by no corner any more.
  for (unsigned id = s.texCoordSlots; id < m.texCoordSlots(unit); ++id)
    if (m.isValidTexCoord(id, unit)) m.removeTexCoord(id, unit);
  chart.uvPoints = s.chartUVPoints;
  chart.pinnedUVPoints = s.chartPins;
}

// Gives C's corners texture coordinates of their own where another chart's corner at the same point
// shares one, so that moving C never moves a neighbour.
void MergeRun::ownTexCoords(const Chart& chart) {
  std::map<unsigned, unsigned> replaced;
  for (unsigned t : chart.triangles)
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned h = 3 * t + k, tc = m.edgeStartTexCoordId(h, unit);
      if (replaced.count(tc)) continue;
      for (unsigned g : m.backRefs(m.edgeStart(h)))
        if (chartOf(g) != chart.id && m.edgeStartTexCoordId(g, unit) == tc) {
          const Vec2f position = m.texCoord(tc, unit);
          replaced[tc] = m.addTexCoord(position, unit);
          break;
        }
    }
  if (replaced.empty()) return;
  for (unsigned t : chart.triangles) {
    orb::math::Vec3<unsigned> ids = m.texCoordTriIndices(t, unit);
    bool changed = false;
    for (unsigned k = 0; k < 3; ++k) {
      const auto found = replaced.find(ids[k]);
      if (found != replaced.end()) {
        ids[k] = found->second;
        changed = true;
      }
    }
    if (changed) m.setTexCoordIndices(t, ids, unit, false);
  }
}

void MergeRun::reflatten(const std::shared_ptr<Chart>& chart, const std::set<unsigned>& seam) {
  const bool createdFeatures = !m.hasUVPointFeatures(unit) && m.createUVPointFeatures(unit);
  chart->pinnedUVPoints.clear();
  for (unsigned uv : seam) m.setUVPointPinned(uv, true, unit);
  utils::updatePinnedVertices(meshPtr, chart, unit);
  // The strategy is handed the mesh and unit once per call: handing them again would only rebuild
  // its whole-mesh arrays.
  if (!parametrizationReady) {
    parametrization->setRawMesh(meshPtr);
    parametrization->setTextureUnit(unit);
    parametrizationReady = true;
  }
  parametrization->apply(chart, nullptr);
  for (unsigned uv : seam) m.setUVPointPinned(uv, false, unit);
  chart->pinnedUVPoints.clear();
  if (createdFeatures) m.deleteUVPointFeatures(unit);
}

// Whether the moved chart C must go back: a UV that is not finite, or (unless overlaps are not
// checked) a UV triangle of C that overlaps another of C or one of N.
bool MergeRun::rejectMove(unsigned c, unsigned n) {
  const Chart& C = *charts[c];
  for (unsigned t : C.triangles)
    for (unsigned k = 0; k < 3; ++k)
      if (!isFinite(m.edgeStartTexCoord(3 * t + k, unit))) return true;
  if (hasMode(orbChartMerger::SkipOverlapCheck)) return false;

  Box2f box;
  utils::calculateChartBoundingBox(charts[c], box, BitField());
  if (!box.isEmpty() && (workBox.isEmpty() || box.min.x < workBox.min.x || box.min.y < workBox.min.y ||
                         box.max.x > workBox.max.x || box.max.y > workBox.max.y)) {
    // The tables cover the work box only: start them again over a box that holds C.
    tables.assign(charts.size(), OverlapTables());
    cellSize = 2.0f * orbRawMeshTools::calcAvgUVEdgeLength(meshPtr, unit);
    workBox.extend(box);
  }
  if (!tables[n].fine) tables[n] = makeTables(charts[n]->triangles);
  tables[c] = makeTables(C.triangles);
  return overlaps(C.triangles, tables[c], C.triangles) ||
         overlaps(C.triangles, tables[n], charts[n]->triangles);
}

bool MergeRun::weldTargetMatches(unsigned nCorner, const Match* match) const {
  if (!match || match->corner == kInvalidId) return false;
  const unsigned tc = m.edgeStartTexCoordId(nCorner, unit);
  if (tc == match->texCoord) return true;
  return m.edgeUVPoint(nCorner, unit) == m.edgeUVPoint(match->corner, unit) && m.isValidTexCoord(tc, unit) &&
         m.texCoord(tc, unit) == m.texCoord(match->texCoord, unit);
}

void MergeRun::mergeAlongEdges(unsigned c, unsigned n, const std::set<unsigned>& seam,
                               const Correspondence& corr) {
  Chart& C = *charts[c];
  Chart& N = *charts[n];

  // 1. The half-edges of C along the seam that separate C from N.
  std::vector<unsigned> seamEdges;
  std::vector<unsigned> between;
  for (unsigned uv : seam)
    forCorners(uv, [&](unsigned h) {
      if (!edgeAllowed(h)) return;
      const unsigned next = m.edgeUVPoint(IRawMesh::nextEdge(h), unit);
      if (next == uv || !seam.count(next) || m.boundaryEdge(h)) return;
      if (m.regularEdge(h)) {
        const unsigned a = chartOf(h), b = chartOf(m.neighbor(h));
        if (!((a == c && b == n) || (a == n && b == c))) return;
      } else {
        if (m.neighbor(h) == kInvalidId) return;  // no neighbour information
        between.clear();
        m.findEdges(m.edgeStart(h), m.edgeEnd(h), between);
        m.findEdges(m.edgeEnd(h), m.edgeStart(h), between);
        bool inC = false, inN = false;
        for (unsigned r : between) {
          inC = inC || chartOf(r) == c;
          inN = inN || chartOf(r) == n;
        }
        if (!inC || !inN) return;
      }
      seamEdges.push_back(h);
    });

  // Points the weld touches, their UV points of either chart (those left without corners leave N's
  // point set afterwards), and N's UV points there that carry features (pins above all), which move
  // to whatever UV point N's corners end up with.
  std::vector<unsigned> weldPoints;
  for (unsigned h : seamEdges) {
    weldPoints.push_back(m.edgeStart(h));
    weldPoints.push_back(m.edgeEnd(h));
  }
  std::sort(weldPoints.begin(), weldPoints.end());
  weldPoints.erase(std::unique(weldPoints.begin(), weldPoints.end()), weldPoints.end());
  std::vector<unsigned> touched;
  struct FeatureCarrier {
    unsigned corner, uv, feature;
  };
  std::vector<FeatureCarrier> carriers;
  const bool features = m.hasUVPointFeatures(unit);
  for (unsigned p : weldPoints)
    for (unsigned g : m.backRefs(p)) {
      const unsigned chart = chartOf(g), uv = m.edgeUVPoint(g, unit);
      if (chart != c && chart != n) continue;
      touched.push_back(uv);
      if (chart == n && features && uv != kInvalidId) {
        const unsigned f = m.getUVPointFeature(uv, unit);
        if (f != 0) carriers.push_back({g, uv, f});
      }
    }

  // 2. C's triangles join N.
  N.triangles.reserve(N.triangles.size() + C.triangles.size());
  for (unsigned t : C.triangles) {
    N.triangles.push_back(t);
    m.setChartIdx(t, unit, n);
    for (unsigned k = 0; k < 3; ++k) N.uvPoints.insert(m.edgeUVPoint(3 * t + k, unit));
  }

  // 3. The weld list: each seam edge with its twin where the twin's corners are the N corners that
  // C's corners were snapped to.
  std::vector<unsigned> extended, weld;
  orbRawMeshTools::extendWithNeighbors(meshPtr, seamEdges, extended, nullptr);
  for (std::size_t i = 0; i < extended.size();) {
    const unsigned h = extended[i];
    if (m.regularEdge(h) && i + 1 < extended.size() && extended[i + 1] == m.neighbor(h)) {
      const unsigned g = extended[i + 1];
      const auto atStart = corr.find(h), atEnd = corr.find(IRawMesh::nextEdge(h));
      if (weldTargetMatches(IRawMesh::nextEdge(g), atStart == corr.end() ? nullptr : &atStart->second) &&
          weldTargetMatches(g, atEnd == corr.end() ? nullptr : &atEnd->second)) {
        weld.push_back(h);
        weld.push_back(g);
      }
      i += 2;
    } else {
      weld.push_back(h);
      i += 1;
    }
  }

  // 4. The two sides share UV points.
  utils::mergeEdges(meshPtr, weld, unit);
  for (const FeatureCarrier& carrier : carriers) {
    const unsigned now = m.edgeUVPoint(carrier.corner, unit);
    if (now == carrier.uv || now == kInvalidId) continue;
    m.setUVPointFeature(now, carrier.feature, unit);
    if (!m.isUVPointUsed(carrier.uv, unit)) m.setUVPointFeature(carrier.uv, 0, unit);
    if (N.pinnedUVPoints.erase(carrier.uv)) N.pinnedUVPoints.insert(now);
  }
  for (unsigned uv : touched)
    if (!m.isUVPointUsed(uv, unit)) N.uvPoints.erase(uv);
}

void MergeRun::processCandidate(unsigned c) {
  const std::shared_ptr<Chart> chart = charts[c];
  Chart& C = *chart;

  // Classification of C's UV points: interior (every corner at the point in C), boundary, and per
  // neighbour N the seam set (boundary UV points of C lying across an edge of N).
  std::set<unsigned> interior, boundary;
  std::map<unsigned, std::set<unsigned>> seams;
  const bool allowInterior = hasMode(orbChartMerger::AllowInteriorVertices);
  bool refused = !hasValidCorners(C);
  std::vector<unsigned> twins;
  const auto addNear = [&](std::set<unsigned>& seam, unsigned point, const Vec2f& position) {
    for (unsigned g : m.backRefs(point))
      if (chartOf(g) == c && squaredDistance(m.edgeStartTexCoord(g, unit), position) <= kSamePosition)
        seam.insert(m.edgeUVPoint(g, unit));
  };
  for (std::size_t i = 0; i < C.triangles.size() && !refused; ++i) {
    const unsigned t = C.triangles[i];
    if (orbRawMeshTools::isTriangleInsideChart(meshPtr, t, unit)) {
      if (!allowInterior) refused = true;
      for (unsigned k = 0; k < 3; ++k) interior.insert(m.edgeUVPoint(3 * t + k, unit));
      continue;
    }
    for (unsigned k = 0; k < 3 && !refused; ++k) {
      const unsigned h = 3 * t + k;
      if (orbRawMeshTools::isEdgeStartInsideChart(meshPtr, h, unit)) {
        if (!allowInterior) refused = true;
        interior.insert(m.edgeUVPoint(h, unit));
        continue;
      }
      boundary.insert(m.edgeUVPoint(h, unit));
      if (!edgeAllowed(h)) continue;
      twins.clear();
      m.findEdges(m.edgeEnd(h), m.edgeStart(h), twins);
      for (unsigned r : twins) {
        if (r / 3 == t || !edgeAllowed(r)) continue;
        const unsigned neighbour = chartOf(r);
        if (neighbour == c || !isChart(neighbour)) continue;
        std::set<unsigned>& seam = seams[neighbour];
        seam.insert(m.edgeUVPoint(h, unit));
        seam.insert(m.edgeUVPoint(IRawMesh::nextEdge(h), unit));
        addNear(seam, m.edgeStart(h), m.edgeStartTexCoord(h, unit));
        addNear(seam, m.edgeEnd(h), m.edgeEndTexCoord(h, unit));
      }
    }
  }
  if (refused || seams.empty()) {
    unmerged.insert(C.id);
    result |= orbChartMerger::kRefused;
    return;
  }

  // Neighbours whose seam holds at least two UV points at two mesh points, longest seam first.
  std::vector<unsigned> neighbours;
  for (const auto& entry : seams) {
    if (entry.second.size() < 2) continue;
    const unsigned firstPoint = m.getPointOfUVPoint(*entry.second.begin());
    bool twoPoints = false;
    for (unsigned uv : entry.second) twoPoints = twoPoints || m.getPointOfUVPoint(uv) != firstPoint;
    if (twoPoints) neighbours.push_back(entry.first);
  }
  std::stable_sort(neighbours.begin(), neighbours.end(),
                   [&](unsigned a, unsigned b) { return seams[a].size() > seams[b].size(); });

  const bool reparametrize = hasMode(orbChartMerger::ReparametrizeMerged) && parametrization;
  ChartSnapshot snapshot;
  bool saved = false;
  for (unsigned n : neighbours) {
    const std::set<unsigned>& seam = seams[n];
    if (!hasMode(orbChartMerger::AllowPartialBoundary) && seam.size() < boundary.size()) break;

    std::set<unsigned> freePoints;
    std::set_difference(boundary.begin(), boundary.end(), seam.begin(), seam.end(),
                        std::inserter(freePoints, freePoints.end()));
    if (!saved) {
      save(C, snapshot);
      saved = true;
    }
    const Correspondence corr = correspond(c, n, seam);
    // A seam point without any corner of N: no seam to snap to, as when there is no similarity.
    if (corr.empty()) break;

    std::shared_ptr<orb2DTrafoComposition<double>> similarity;
    const bool needsFit = seam.size() < C.uvPoints.size() && !reparametrize;
    if (needsFit && !fit(corr, similarity)) break;

    ownTexCoords(C);
    if (similarity) {
      std::set<unsigned> moved;
      for (const std::set<unsigned>* points : {&freePoints, &interior})
        for (unsigned uv : *points)
          forCorners(uv, [&](unsigned h) { moved.insert(m.edgeStartTexCoordId(h, unit)); });
      for (unsigned tc : moved) {
        Vec2f& p = m.texCoord(tc, unit);
        Vec2d q(p.x, p.y);
        similarity->apply(q);
        p = Vec2f(float(q.x), float(q.y));
      }
    }
    // Snap: every seam corner of C takes the position of its N corner.
    for (const auto& entry : corr)
      m.setTexCoord(m.edgeStartTexCoordId(entry.first, unit), m.edgeStartTexCoord(entry.second.corner, unit),
                    unit);
    if (reparametrize && (!interior.empty() || !freePoints.empty())) reflatten(chart, seam);

    if (rejectMove(c, n)) {
      restore(C, snapshot);
      tables[c] = OverlapTables();
      result |= orbChartMerger::kOverlapUndone;
      continue;
    }

    // The merge: C's triangles join N's table and N.
    orbRawMeshTools::calculateChartArea(chart, unit);
    const std::size_t before = charts[n]->triangles.size();
    if (!hasMode(orbChartMerger::SkipOverlapCheck) && tables[n].fine) {
      const std::size_t after = before + C.triangles.size();
      const unsigned buckets = tables[n].fine->getNumBuckets();
      if (after > 4 * std::size_t(buckets) && bucketCountFor(after) > buckets) {
        tables[n] = OverlapTables();  // rebuilt with more buckets when N is tested next
      } else {
        tables[n].fine->addTexCoordTriangles(meshPtr, C.triangles, unit);
        if (tables[n].coarse) tables[n].coarse->addTexCoordTriangles(meshPtr, C.triangles, unit);
      }
    }
    mergeAlongEdges(c, n, seam, corr);
    if (hasArea[n]) {
      charts[n]->uvArea += C.uvArea;
      charts[n]->area3D += C.area3D;
    }
    tables[c] = OverlapTables();
    charts[c].reset();
    return;
  }
  unmerged.insert(C.id);
}

void MergeRun::renumber() {
  ChartList numbered;
  numbered.reserve(charts.size() + 1);
  numbered.push_back(std::make_shared<Chart>(0, meshPtr, unit));
  unsigned next = 1;
  for (const std::shared_ptr<Chart>& chart : charts) {
    if (!chart || chart->triangles.empty()) continue;
    chart->id = next;
    for (unsigned t : chart->triangles) m.setChartIdx(t, unit, next);
    for (auto it = chart->uvPoints.begin(); it != chart->uvPoints.end();) {
      if (m.isUVPointUsed(*it, unit)) {
        ++it;
      } else {
        chart->pinnedUVPoints.erase(*it);
        it = chart->uvPoints.erase(it);
      }
    }
    numbered.push_back(chart);
    ++next;
  }
  charts.swap(numbered);
}

unsigned MergeRun::run() {
  unitHasPins = m.hasUVPointFeatures(unit) && m.hasPinnedUVPoints(unit);
  // Edge features that the weld needs as scratch marks live for this call only.
  const bool hadEdgeFeatures = m.hasEdgeFeatures();

  collectCandidates();
  weldCutEdges();
  initOverlapTables();

  const bool anyFixed = fixed.any();
  bool processed = false;
  for (const auto& candidate : candidates) {
    const unsigned c = candidate.second;
    const std::shared_ptr<Chart>& chart = charts[c];
    if (!chart || chart->triangles.empty() || fixed.test(c) || (!anyFixed && candidate.first == maxArea) ||
        chart->triangles.size() > maxChartSize)
      continue;
    processed = true;
    processCandidate(c);
  }

  renumber();
  if (!hadEdgeFeatures && m.hasEdgeFeatures()) m.deleteEdgeFeatures();
  return processed ? result : result | orbChartMerger::kNoCandidate;
}

}  // namespace

orbChartMerger::orbChartMerger() = default;

orbChartMerger::orbChartMerger(const orbChartMerger& other)
    : ChartMergingStrategy(other),
      parametrization(other.parametrization ? other.parametrization->clone() : nullptr),
      mergeMode(other.mergeMode),
      maxChartSize(other.maxChartSize) {}

orbChartMerger::~orbChartMerger() = default;

std::shared_ptr<ChartMergingStrategy> orbChartMerger::clone() const {
  return std::make_shared<orbChartMerger>(*this);
}

void orbChartMerger::setMergeMode(unsigned mode) { mergeMode = mode; }

void orbChartMerger::enableMergeMode(MergeChartsModes bit, bool on) {
  if (on)
    mergeMode |= unsigned(bit);
  else
    mergeMode &= ~unsigned(bit);
}

void orbChartMerger::setMaxChartSize(unsigned triangles) { maxChartSize = triangles; }

void orbChartMerger::setChartParametrizationStrategy(std::shared_ptr<ChartParametrizationStrategy> p) {
  parametrization = std::move(p);
}

unsigned orbChartMerger::mergeCharts(ChartList& charts) {
  if (!mesh || textureUnit >= kNumTextureUnits || !mesh->hasUVTriangles(textureUnit) ||
      !mesh->hasTexCoords(textureUnit))
    return kNoCandidate;
  MergeRun run(mesh, textureUnit, fixedCharts, validMergeEdges, cutEdgeToMergeIds, mergeMode, maxChartSize,
               parametrization, unmergedChartIds, charts);
  return run.run();
}

}  // namespace orb::uv
