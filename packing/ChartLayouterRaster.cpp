// Chart rasters of the layouter: segments and edges to pixel columns, padding, the rotation waste,
// the convex hull and the boundary info that selects the rasterised edges.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartBoundaries.h"
#include "packing/ChartLayouterDetail.h"

namespace orb::uv {

using Vec2d = orb::math::Vec2<double>;

// Builds the lower chain from left to right and the upper chain back, giving the corners
// counter-clockwise without repeating the first. Points on a straight side are dropped, so
// collinear input leaves its two ends, and fewer than two distinct points give an empty hull.
// Coordinates must not be NaN, because the sort needs a consistent order.
std::vector<Vec2d> computeConvexHull2D(std::vector<Vec2d> points) {
  std::sort(points.begin(), points.end(),
            [](const Vec2d& a, const Vec2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  points.erase(std::unique(points.begin(), points.end()), points.end());
  const std::size_t n = points.size();
  if (n < 2) return {};
  auto cross = [](const Vec2d& o, const Vec2d& a, const Vec2d& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<Vec2d> hull(2 * n);
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // lower keeps the second pass from popping corners of the finished lower chain.
  for (std::size_t i = n - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0) --k;
    hull[k++] = points[i];
  }
  // The upper chain ends on the starting point again, so that last entry is cut off.
  hull.resize(k - 1);
  return hull;
}

// Marks, per mesh and texture unit, the edges to rasterise and the UV points that bound a chart.
// Charts sharing both are handled as one group, so their silhouettes are collected in a single
// call.
ChartBoundaryInfo::ChartBoundaryInfo(const std::vector<std::shared_ptr<Chart>>& charts) {
  // Groups in order of first appearance, charts in list order.
  std::vector<Key> keys;
  std::unordered_map<Key, std::vector<std::shared_ptr<Chart>>, KeyHash> groups;
  for (const auto& chart : charts) {
    if (!chart || !chart->mesh || chart->textureUnit >= kNumTextureUnits) continue;
    const Key key{chart->mesh.get(), chart->textureUnit};
    auto it = groups.find(key);
    if (it == groups.end()) {
      keys.push_back(key);
      it = groups.emplace(key, std::vector<std::shared_ptr<Chart>>()).first;
    }
    it->second.push_back(chart);
  }
  for (const Key& key : keys) {
    const std::vector<std::shared_ptr<Chart>>& group = groups[key];
    const std::shared_ptr<IUVMesh>& mesh = group.front()->mesh;
    const IUVMesh& m = *mesh;
    const unsigned u = key.unit;
    Bits& bits = m_bits[key];
    utils::collectChartSilhouetteEdges(mesh, group, u, bits.edges);
    const unsigned maxUV = m.maxUVPointId();
    // An invalid maximum id means there are no points. It needs its own case, because widening it
    // to size_t and adding 1 would ask for a huge field.
    bits.points = orb::geometry::BitField(maxUV == kInvalidId ? 0 : std::size_t(maxUV) + 1);
    if (!m.hasUVTriangles(u)) continue;
    const unsigned maxChart = m.getMaxChartId(u);
    orb::geometry::BitField withSilhouette(std::size_t(maxChart) + 1);
    auto markPoint = [&bits](unsigned uv) {
      if (uv < bits.points.size()) bits.points.set(uv);
    };
    // Taken before the field is enlarged below; edges beyond this size were not reported as
    // silhouette.
    const std::size_t edgeCount = bits.edges.size();
    for (unsigned t : m.triangles()) {
      for (unsigned i = 0; i < 3; ++i) {
        const unsigned e = 3 * t + i;
        if (e >= edgeCount || !bits.edges[e]) continue;
        markPoint(m.edgeUVPoint(e, u));
        // The start of the next edge in the triangle is the end of this one, so both ends get
        // marked.
        markPoint(m.edgeUVPoint(orb::geometry::IRawMesh::nextEdge(e), u));
        const unsigned c = m.getChartIdx(t, u);
        if (c < withSilhouette.size()) withSilhouette.set(c);
      }
    }
    // A chart without any silhouette edge is rasterised by all its edges.
    if (bits.edges.size() < std::size_t(m.maxEdgeId()) + 1 && m.maxEdgeId() != kInvalidId)
      bits.edges.resize(std::size_t(m.maxEdgeId()) + 1);
    for (unsigned t : m.triangles()) {
      const unsigned c = m.getChartIdx(t, u);
      if (c < withSilhouette.size() && withSilhouette[c]) continue;
      for (unsigned i = 0; i < 3; ++i) {
        const unsigned e = 3 * t + i;
        if (e < bits.edges.size()) bits.edges.set(e);
        // Marking the start point is enough here, since the three edges of a triangle start at its
        // three corners.
        markPoint(m.edgeUVPoint(e, u));
      }
    }
  }
}

// Returns the shared m_none for an unknown mesh and unit pair. The result is a reference into this
// object, which must outlive its use.
const orb::geometry::BitField& ChartBoundaryInfo::edgeBits(const IUVMesh* mesh, unsigned unit) const {
  const auto it = m_bits.find(Key{mesh, unit});
  return it == m_bits.end() ? m_none : it->second.edges;
}

const orb::geometry::BitField& ChartBoundaryInfo::pointBits(const IUVMesh* mesh, unsigned unit) const {
  const auto it = m_bits.find(Key{mesh, unit});
  return it == m_bits.end() ? m_none : it->second.points;
}

namespace detail {

namespace {

// Widens into to the union of both ranges and combines rows by minimum and maximum. Merging
// columns 6 to 6 into 2 to 3 gives 2 to 6, where 4 and 5 keep the empty markers.
void mergeInto(ColumnSpan& into, const ColumnSpan& span) {
  if (span.end <= span.first) return;
  if (into.end <= into.first) {
    into = span;
    return;
  }
  const int first = std::min(into.first, span.first);
  const int end = std::max(into.end, span.end);
  if (first != into.first || end != into.end) {
    ColumnSpan grown;
    grown.first = first;
    grown.end = end;
    grown.low.assign(std::size_t(end - first), kEmptyBottom);
    grown.high.assign(std::size_t(end - first), kEmptyTop);
    for (int c = into.first; c < into.end; ++c) {
      grown.low[std::size_t(c - first)] = into.low[std::size_t(c - into.first)];
      grown.high[std::size_t(c - first)] = into.high[std::size_t(c - into.first)];
    }
    into = std::move(grown);
  }
  for (int c = span.first; c < span.end; ++c) {
    int& lo = into.low[std::size_t(c - into.first)];
    int& hi = into.high[std::size_t(c - into.first)];
    lo = std::min(lo, span.low[std::size_t(c - span.first)]);
    hi = std::max(hi, span.high[std::size_t(c - span.first)]);
  }
}

}  // namespace

// Finds the rows a segment touches in each column of [first, end). For (0.5, 0.5) to (2.5, 1.5)
// with s = 1, the boundaries X = 1 and X = 2 are crossed at 0.75 and 1.25, so columns 0, 1 and 2
// get rows 0 to 1, 0 to 2 and 1 to 2.
ColumnSpan rasterizeSegment(const Vec2d& p, const Vec2d& q, double s, int minColumn, int maxColumn) {
  ColumnSpan span;
  const int cp = clampedFloor(p.x / s), rp = clampedFloor(p.y / s);
  const int cq = clampedFloor(q.x / s), rq = clampedFloor(q.y / s);
  const int lo = std::max(std::min(cp, cq), minColumn);
  const int hi = std::min(std::max(cp, cq), maxColumn);
  // A segment wholly outside the kept columns gives an empty span, which mergeInto ignores.
  if (lo > hi) {
    span.first = span.end = lo;
    return span;
  }
  span.first = lo;
  span.end = hi + 1;
  span.low.assign(std::size_t(hi - lo + 1), kEmptyBottom);
  span.high.assign(std::size_t(hi - lo + 1), kEmptyTop);
  auto touch = [&span, lo, hi](int c, int low, int high) {
    // An end point may lie outside the kept columns although part of the segment is inside.
    if (c < lo || c > hi) return;
    int& l = span.low[std::size_t(c - lo)];
    int& h = span.high[std::size_t(c - lo)];
    l = std::min(l, low);
    h = std::max(h, high);
  };
  touch(cp, rp, rp);
  touch(cq, rq, rq);
  if (cp != cq) {
    // Different columns imply different x values, so the division is defined; a segment within one
    // column needs just its end rows.
    const double k = (q.y - p.y) / (q.x - p.x);
    // Column boundaries X crossed on the way from p to q, limited to those next to a kept column.
    const int xFrom = cq > cp ? cp + 1 : cq + 1;
    const int xTo = cq > cp ? cq : cp;
    const int from = std::max(xFrom, lo);
    const int to = std::min(xTo, hi + 1);
    for (int X = from; X <= to; ++X) {
      const double y = (p.y - p.x * k + X * s * k) / s;
      // The crossing belongs to the columns on both sides of the boundary, so both receive the
      // rows below and above it, which leaves no gap between neighbours.
      const int fy = clampedFloor(y), cy = clampedCeil(y);
      touch(X - 1, fy, cy);
      touch(X, fy, cy);
    }
  }
  return span;
}

// thin covers the edge itself, thick the edge widened by the fractional padding. Without padding
// both are the same.
void rasterizeEdge(const Vec2d& p, const Vec2d& q, double s, double f, ColumnSpan& thin, ColumnSpan& thick,
                   int minColumn, int maxColumn) {
  thin = rasterizeSegment(p, q, s, minColumn, maxColumn);
  const double g = std::sqrt(2.0) * f;
  if (!(g > DBL_EPSILON)) {
    thick = thin;
    return;
  }
  const Vec2d d = q - p;
  const double len = std::sqrt(d.x * d.x + d.y * d.y);
  // An edge of no length gets zero vectors instead of a division by zero, and the five segments
  // below collapse onto its ends.
  const Vec2d u = len > DBL_EPSILON ? d / len : Vec2d(0.0, 0.0);
  const Vec2d n(-u.y, u.x);
  // Two long sides, the centre line and two end caps of a rectangle reaching g beyond the edge.
  // For (0, 0) to (4, 0) and g = 1 it spans x from -1 to 5 and y from -1 to 1.
  const Vec2d segments[5][2] = {{p + (n - u) * g, q + (u + n) * g},
                                {p + (-n - u) * g, q + (u - n) * g},
                                {p - u * g, q + u * g},
                                {p + (n - u) * g, p + (-n - u) * g},
                                {q + (u + n) * g, q + (u - n) * g}};
  thick = ColumnSpan();
  for (const auto& seg : segments)
    mergeInto(thick, rasterizeSegment(seg[0], seg[1], s, minColumn, maxColumn));
}

// Grows a raster by k pixels on all sides and raises it by k rows, so the padding below starts at
// the old lowest row. A single pixel at row 0 with k = 2 becomes five columns of rows 0 to 4.
void padHorizons(std::vector<int>& bottom, std::vector<int>& top, unsigned k) {
  if (k == 0 || bottom.empty() || top.empty() || bottom.size() != top.size()) return;
  const int K = static_cast<int>(std::min<unsigned>(k, unsigned(kMaxCell)));
  for (std::size_t j = 0; j < bottom.size(); ++j) {
    // Empty columns keep their marker unchanged, or the later isEmptyColumn tests would no longer
    // recognise them.
    if (isEmptyColumn(bottom[j])) continue;
    bottom[j] += K;
    top[j] += K;
  }
  const int firstB = bottom.front(), firstT = top.front(), lastB = bottom.back(), lastT = top.back();
  bottom.insert(bottom.begin(), std::size_t(K), firstB);
  top.insert(top.begin(), std::size_t(K), firstT);
  bottom.insert(bottom.end(), std::size_t(K), lastB);
  top.insert(top.end(), std::size_t(K), lastT);
  const int g = static_cast<int>(bottom.size());
  // Column j grows by min(k, j + 1, g - j) rows at each end.
  for (int j = 0; j < g; ++j) {
    if (isEmptyColumn(bottom[j])) continue;
    const int grow = std::min({K, j + 1, g - j});
    bottom[j] -= grow;
    top[j] += grow;
  }
  // The spread reads from copies; reading the arrays being widened would carry rows further than K
  // columns.
  const std::vector<int> B = bottom, T = top;
  for (int d = 1; d <= K; ++d) {
    for (int c = d - 1; c <= g - d; ++c) {
      if (isEmptyColumn(B[c])) continue;
      if (c - d >= 0) {
        bottom[c - d] = std::min(bottom[c - d], B[c]);
        top[c - d] = std::max(top[c - d], T[c]);
      }
      if (c + d <= g - 1) {
        bottom[c + d] = std::min(bottom[c + d], B[c]);
        top[c + d] = std::max(top[c + d], T[c]);
      }
    }
  }
}

// Sums the empty rows enclosed between parts of the outline, as a measure of the space a rotation
// wastes. Each column is sorted and freed of duplicates in place, so the caller's intervals
// change.
int computeRotationBias(std::vector<std::vector<RowInterval>>& columns) {
  std::int64_t waste = 0;
  for (std::vector<RowInterval>& set : columns) {
    std::sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
    int passes = 0;
    for (std::size_t i = 0; i + 1 < set.size(); ++i) {
      if (set[i].kind != 3) continue;
      ++passes;
      // The outline is entered on odd crossings and left on even ones, so the gap after an even
      // crossing lies outside the chart. For inner intervals 0-1, 5-6, 10-11 and 14-15, only the
      // gap after 5-6 counts: 10 - 6 - 1 = 3 rows. Overlapping intervals add 0.
      if (passes % 2 == 0) waste += std::max<std::int64_t>(0, std::int64_t(set[i + 1].low) - set[i].high - 1);
    }
  }
  // The sum runs in 64 bits and is capped, so a very wasteful chart gets INT_MAX rather than a
  // wrapped value.
  return static_cast<int>(std::min<std::int64_t>(waste, INT_MAX));
}

}  // namespace detail
}  // namespace orb::uv
