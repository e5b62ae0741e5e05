// The skyline placement search, horizon upkeep, slack measure and chart order of the layouter.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <unordered_set>

#include "packing/ChartLayouterDetail.h"
#include "packing/ChartLayouterTeam.h"
#include "polykit/Ids.h"

namespace orb::uv::detail {

namespace {

// Horizon value seen by the search for a free column or one beyond the horizon: lower than any
// raster row can reach, so such a column never decides the resting row.
constexpr int kFreeForSearch = -(1 << 30);
// Bottom value of an empty raster column in the search: no horizon value minus it wins the maximum.
constexpr int kEmptyForSearch = 1 << 29;
// Raster columns are read in groups of this many (the rasters are padded to a multiple of it).
constexpr int kLanes = 8;
// Wide rasters check their bound after every block of this many columns.
constexpr int kBlock = 64;
// A search is split over the pool only above this many estimated steps, in pieces of at least this
// many steps per piece.
constexpr std::int64_t kParallelWork = 1 << 18;
constexpr std::int64_t kPieceWork = 1 << 15;

// One rotation raster of a chart, in the form the search reads.
struct SearchRaster {
  int n = 0;  // columns
  std::int64_t nonEmpty = 0;
  std::int64_t base = 0;    // waste + the sum of the non-empty bottoms
  int maxTop = kEmptyTop;   // over the non-empty columns
  int probe = 0;            // the non-empty column with the lowest bottom: tried first
  std::vector<int> bottom;  // empty columns and the padding up to a multiple of kLanes hold kEmptyForSearch
  std::vector<int> emptyColumns;
};

SearchRaster prepareRaster(const Chart& chart, unsigned r, const PackingArea& area) {
  SearchRaster s;
  const std::vector<int>& b = chart.bottomHorizons[r];
  const std::vector<int>& t = chart.topHorizons[r];
  s.n = static_cast<int>(std::min(b.size(), t.size()));
  s.base = area.rotationBias ? chart.rotationBias[r] : 0;
  s.bottom.assign(std::size_t((s.n + kLanes - 1) / kLanes * kLanes), kEmptyForSearch);
  int lowest = INT_MAX;
  for (int j = 0; j < s.n; ++j) {
    if (isEmptyColumn(b[j]) || t[j] == kEmptyTop) {
      s.emptyColumns.push_back(j);
      continue;
    }
    s.bottom[j] = b[j];
    ++s.nonEmpty;
    s.base += b[j];
    s.maxTop = std::max(s.maxTop, t[j]);
    if (b[j] < lowest) {
      lowest = b[j];
      s.probe = j;
    }
  }
  return s;
}

// The horizon in the form the search reads: occupied values as they are, free columns and the
// columns beyond the end (padded by `extra`) as kFreeForSearch, and prefix sums of (value + 1).
struct SearchHorizon {
  const Horizon* h = nullptr;
  int length = 0;
  std::vector<int> values;
  std::vector<std::int64_t> prefix;
};

SearchHorizon prepareHorizon(const Horizon& h, int extra) {
  SearchHorizon s;
  s.h = &h;
  s.length = static_cast<int>(h.size());
  s.values.assign(h.size() + std::size_t(std::max(extra, 0)) + kLanes + 1, kFreeForSearch);
  s.prefix.resize(h.size() + 1);
  s.prefix[0] = 0;
  for (std::size_t c = 0; c < h.size(); ++c) {
    const int v = std::max(h[c], kFreeColumn);
    if (v >= 0) s.values[c] = v;
    s.prefix[c + 1] = s.prefix[c] + v + 1;
  }
  return s;
}

struct Candidate {
  std::int64_t cost = kRejected;
  int r = 0;
  int x = 0;
  int y = 0;
};

bool better(const Candidate& a, const Candidate& b) {
  if (a.cost != b.cost) return a.cost < b.cost;
  if (a.r != b.r) return a.r < b.r;
  return a.x < b.x;
}

// max over j < count of hv[j] - bv[j], starting from m; count a multiple of kLanes.
inline int columnMax(const int* hv, const int* bv, int count, int m) {
  int lane[kLanes];
  for (int k = 0; k < kLanes; ++k) lane[k] = m;
  for (int j = 0; j < count; j += kLanes)
    for (int k = 0; k < kLanes; ++k) lane[k] = std::max(lane[k], hv[j + k] - bv[j + k]);
  for (int k = 0; k < kLanes; ++k) m = std::max(m, lane[k]);
  return m;
}

// The least candidate of one rotation over the columns [x0, x1], the first column winning ties.
// Every candidate's cost grows with its resting row, so the cost at the row that some of its
// columns already force bounds its final cost: a candidate is given up as soon as that bound
// reaches the best cost of this range (a tie loses: it comes later) or passes the best cost any
// range has found (a tie may win: it may come earlier in rotation and column order).
template <bool kStrict>
Candidate searchRange(const SearchRaster& sr, int r, const SearchHorizon& sh, const PackingArea& area, int x0,
                      int x1, std::atomic<std::int64_t>& shared) {
  const int n = sr.n;
  const int L = sh.length;
  const std::int64_t len = L;
  const std::int64_t A = sr.nonEmpty;
  const int padded = static_cast<int>(sr.bottom.size());
  const int* bv = sr.bottom.data();
  const std::int64_t* prefix = sh.prefix.data();
  const std::vector<int>& h = *sh.h;

  Candidate local;
  // The raster column that decided the previous candidate's row: one column further left it lies
  // on the same horizon column, often the one that decides again.
  int decided = -1;
  // A first bound for a block of candidates at once, from the raster column with the lowest bottom
  // alone and without the overflow charge (so it never exceeds the cost).
  constexpr int kGroup = 64;
  std::int64_t bound[kGroup];
  const std::int64_t rowLimit = kStrict && A > 0 ? std::int64_t(area.height) - 1 - sr.maxTop : INT64_MAX;
  for (int xg = x0; xg <= x1; xg += kGroup) {
    const int count = std::min(kGroup, x1 - xg + 1);
    const int* hp = sh.values.data() + xg + sr.probe;
    const int bp = A > 0 ? bv[sr.probe] : 0;
    for (int k = 0; k < count; ++k) {
      const int x = xg + k;
      const std::int64_t row = A > 0 ? std::max(0, hp[k] - bp + 1) : 0;
      const std::int64_t lb = A * row + sr.base - (prefix[std::min(L, x + n)] - prefix[x]);
      bound[k] = row > rowLimit ? kRejected : lb;
    }
    for (int k = 0; k < count; ++k) {
      const int x = xg + k;
      const std::int64_t sharedBest = shared.load(std::memory_order_relaxed);
      const std::int64_t stopAt = std::min(local.cost, sharedBest == kRejected ? kRejected : sharedBest + 1);
      if (bound[k] >= stopAt) {
        decided = decided > 0 ? decided - 1 : -1;
        continue;
      }
      const std::int64_t overX = std::int64_t(x) + n >= area.width ? std::int64_t(x) + n - area.width + 1 : 0;
      if (kStrict && overX > 0) continue;
      std::int64_t covered = prefix[std::min(L, x + n)] - prefix[x];
      for (int e : sr.emptyColumns) {
        if (x + e >= L) break;
        covered -= std::int64_t(std::max(h[std::size_t(x + e)], kFreeColumn)) + 1;
      }
      const std::int64_t base = sr.base - covered;
      auto costAt = [&](std::int64_t row) -> std::int64_t {
        const std::int64_t top = A > 0 ? std::max<std::int64_t>(0, row + sr.maxTop) : 0;
        const std::int64_t over = (top >= area.height ? top - area.height + 1 : 0) + overX;
        if (over > 0) {
          if (kStrict) return kRejected;
          return A * row + base + (over + len) * (over + len) - len * len;
        }
        return A * row + base;
      };

      const int* hv = sh.values.data() + x;
      int m = kFreeForSearch - kEmptyForSearch;
      if (A > 0) m = hv[sr.probe] - bv[sr.probe];
      if (decided > 0) m = std::max(m, hv[decided - 1] - bv[decided - 1]);
      if (costAt(std::max(0, m + 1)) >= stopAt) {
        decided = decided > 0 ? decided - 1 : -1;
        continue;
      }
      bool givenUp = false;
      for (int j0 = 0; j0 < padded; j0 += kBlock) {
        const int cols = std::min(kBlock, padded - j0);
        const int before = m;
        m = columnMax(hv + j0, bv + j0, cols, m);
        if (m != before && costAt(std::max(0, m + 1)) >= stopAt) {
          givenUp = true;
          break;
        }
      }
      // The column that decided: found again only for candidates that were not given up at once.
      decided = -1;
      for (int j = 0; j < n; ++j)
        if (hv[j] - bv[j] == m) {
          decided = j;
          break;
        }
      if (givenUp) continue;
      const std::int64_t row = std::max(0, m + 1);
      const std::int64_t c = costAt(row);
      if (c >= stopAt) continue;
      local.cost = c;
      local.r = r;
      local.x = x;
      local.y = static_cast<int>(row);
      std::int64_t prev = shared.load(std::memory_order_relaxed);
      while (c < prev && !shared.compare_exchange_weak(prev, c, std::memory_order_relaxed)) {
      }
    }
  }
  return local;
}

struct Task {
  int r;
  int x0;
  int x1;
};

Candidate search(const std::vector<SearchRaster>& rasters, const SearchHorizon& sh, const PackingArea& area,
                 bool strict, WorkTeam* team) {
  std::vector<Task> tasks;
  std::int64_t work = 0;
  for (int r = 0; r < int(rasters.size()); ++r) {
    const int n = rasters[r].n;
    int xMax = sh.length;
    if (strict) xMax = static_cast<int>(std::min<std::int64_t>(xMax, std::int64_t(area.width) - n - 1));
    if (xMax < 0) continue;
    tasks.push_back({r, 0, xMax});
    work += (std::int64_t(xMax) + 1) * (kLanes + n);
  }
  auto run = [&](const Task& t, std::atomic<std::int64_t>& shared) {
    return strict ? searchRange<true>(rasters[t.r], t.r, sh, area, t.x0, t.x1, shared)
                  : searchRange<false>(rasters[t.r], t.r, sh, area, t.x0, t.x1, shared);
  };
  std::atomic<std::int64_t> shared{kRejected};
  std::vector<Candidate> found;
  if (!team || team->size() <= 1 || work < kParallelWork) {
    found.reserve(tasks.size());
    for (const Task& t : tasks) found.push_back(run(t, shared));
  } else {
    // Column ranges of about equal work, in rotation and column order.
    const std::int64_t pieces = std::min<std::int64_t>(std::int64_t(team->size()) * 8, work / kPieceWork);
    const std::int64_t perPiece = work / std::max<std::int64_t>(pieces, 1);
    std::vector<Task> split;
    for (const Task& t : tasks) {
      const std::int64_t n = kLanes + rasters[t.r].n;
      const int width = static_cast<int>(std::max<std::int64_t>(1, perPiece / n));
      for (int x = t.x0; x <= t.x1; x += width) split.push_back({t.r, x, std::min(t.x1, x + width - 1)});
    }
    // A bound from a sample of columns of every rotation, so that the ranges prune from the start.
    for (const Task& t : tasks) {
      const int step = std::max(1, (t.x1 - t.x0 + 1) / 16);
      for (int x = t.x0; x <= t.x1; x += step) run(Task{t.r, x, x}, shared);
    }
    found.resize(split.size());
    team->run(split.size(), [&](std::size_t i) { found[i] = run(split[i], shared); });
  }
  Candidate best;
  for (const Candidate& c : found)
    if (c.cost != kRejected && better(c, best)) best = c;
  return best;
}

unsigned rotationCount(const PackingArea& area) {
  return std::max(1u, std::min(area.rotations, unsigned(Chart::kMaxRotationSteps)));
}

}  // namespace

namespace {

// rounded(v) as an int, clamped to +-kMaxCell (NaN gives 0).
int clampedRound(double v, double (*rounded)(double)) {
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(rounded(v), -double(kMaxCell), double(kMaxCell)));
}

}  // namespace

int clampedFloor(double v) { return clampedRound(v, std::floor); }
int clampedCeil(double v) { return clampedRound(v, std::ceil); }

std::int64_t placementCost(const Chart& chart, Placement& p, const Horizon& h, const PackingArea& area,
                           bool strict) {
  if (p.r < 0 || unsigned(p.r) >= Chart::kMaxRotationSteps || p.x < 0 || std::size_t(p.x) > h.size())
    return kRejected;
  const std::vector<int>& b = chart.bottomHorizons[std::size_t(p.r)];
  const std::vector<int>& t = chart.topHorizons[std::size_t(p.r)];
  const std::size_t n = std::min(b.size(), t.size());
  const std::size_t L = h.size();
  auto empty = [&](std::size_t j) { return isEmptyColumn(b[j]) || t[j] == kEmptyTop; };
  std::int64_t y = 0;
  for (std::size_t j = 0; j < n && p.x + j < L; ++j)
    if (!empty(j) && h[p.x + j] >= 0) y = std::max<std::int64_t>(y, std::int64_t(h[p.x + j]) - b[j] + 1);
  p.y = static_cast<int>(y);
  std::int64_t cost = area.rotationBias ? chart.rotationBias[std::size_t(p.r)] : 0;
  std::int64_t top = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (empty(j)) continue;
    cost += y + b[j];
    if (p.x + j < L) cost -= std::int64_t(std::max(h[p.x + j], kFreeColumn)) + 1;
    top = std::max(top, y + t[j]);
  }
  const std::int64_t over = (top >= area.height ? top - area.height + 1 : 0) +
                            (std::int64_t(p.x) + std::int64_t(n) >= area.width
                                 ? std::int64_t(p.x) + std::int64_t(n) - area.width + 1
                                 : 0);
  if (over > 0) {
    if (strict) return kRejected;
    const std::int64_t len = std::int64_t(L);
    cost += (over + len) * (over + len) - len * len;
  }
  return cost;
}

Placement findBestPlacement(const Chart& chart, const Horizon& h, const PackingArea& area, bool strict,
                            WorkTeam* team) {
  const unsigned count = rotationCount(area);
  std::vector<SearchRaster> rasters;
  rasters.reserve(count);
  int widest = 0;
  for (unsigned r = 0; r < count; ++r) {
    rasters.push_back(prepareRaster(chart, r, area));
    widest = std::max(widest, rasters.back().n);
  }
  const SearchHorizon sh = prepareHorizon(h, widest);
  Candidate best = search(rasters, sh, area, strict, team);
  if (best.cost == kRejected && strict) best = search(rasters, sh, area, false, team);
  if (best.cost == kRejected) return Placement{};
  return Placement{best.x, best.y, best.r};
}

std::int64_t placementOverflow(const Chart& chart, const Placement& p, const PackingArea& area) {
  if (p.r < 0 || unsigned(p.r) >= Chart::kMaxRotationSteps) return 0;
  const std::vector<int>& t = chart.topHorizons[std::size_t(p.r)];
  std::int64_t top = 0;
  for (int v : t)
    if (v != kEmptyTop) top = std::max<std::int64_t>(top, std::int64_t(p.y) + v);
  const std::int64_t v =
      std::max<std::int64_t>(std::int64_t(p.x) + std::int64_t(t.size()) - area.width, top - area.height) + 1;
  return v > 0 ? v : 0;
}

void updateHorizon(const Chart& chart, const Placement& p, Horizon& h) {
  if (p.r < 0 || unsigned(p.r) >= Chart::kMaxRotationSteps || p.x < 0) return;
  const std::vector<int>& t = chart.topHorizons[std::size_t(p.r)];
  if (h.size() < std::size_t(p.x)) h.resize(std::size_t(p.x), kFreeColumn);
  for (std::size_t j = 0; j < t.size(); ++j) {
    const std::size_t c = std::size_t(p.x) + j;
    const bool empty = t[j] == kEmptyTop;
    const int v =
        empty ? kFreeColumn
              : static_cast<int>(std::clamp<std::int64_t>(std::int64_t(p.y) + t[j], kFreeColumn, kMaxCell));
    if (c == h.size())
      h.push_back(v);
    else if (!empty)
      h[c] = v;
  }
}

void raiseHorizonByFixedChart(const Chart& chart, Horizon& h) {
  const std::vector<int>& t = chart.topHorizons[0];
  for (std::size_t c = 0; c < t.size(); ++c) {
    if (t[c] == kEmptyTop) continue;
    if (c >= h.size()) h.resize(c + 1, kFreeColumn);
    h[c] = std::max(h[c], std::max(t[c], kFreeColumn));
  }
}

std::pair<std::int64_t, std::int64_t> measureAtlasSlack(const Horizon& h, const PackingArea& area) {
  std::int64_t overflow = 0, free = 0;
  const std::size_t L = h.size();
  const std::size_t W = std::size_t(std::max(area.width, 0));
  const std::int64_t H = area.height;
  for (std::size_t j = 0; j < std::max(L, W); ++j) {
    std::int64_t v;
    if (j >= L)
      v = H;
    else if (j < W)
      v = H - std::max(h[j], kFreeColumn) - 1;
    else
      v = -std::int64_t(std::max(h[j], kFreeColumn)) - 1;
    if (v < 0)
      overflow += v;
    else
      free += v;
  }
  return {overflow, free};
}

std::vector<std::vector<std::size_t>> buildChartOrder(const std::vector<std::shared_ptr<Chart>>& charts) {
  // NaN sizes sort as the smallest, so the order stays a strict weak order.
  auto key = [](float v) { return v == v ? v : -INFINITY; };
  auto before = [&](std::size_t a, std::size_t b) {
    const Chart& ca = *charts[a];
    const Chart& cb = *charts[b];
    if (key(ca.height) != key(cb.height)) return key(ca.height) > key(cb.height);
    if (key(ca.width) != key(cb.width)) return key(ca.width) > key(cb.width);
    if (ca.id != cb.id) return ca.id > cb.id;
    if (ca.sortKey != cb.sortKey) return ca.sortKey > cb.sortKey;
    return a < b;
  };
  std::map<unsigned, std::vector<std::size_t>> groups;
  std::unordered_set<const Chart*> seen;
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const Chart* c = charts[i].get();
    if (!c || c->fixed || c->group == orb::geometry::kInvalidId || c->uvPoints.empty()) continue;
    if (!seen.insert(c).second) continue;
    groups[c->group].push_back(i);
  }
  std::vector<std::vector<std::size_t>> order;
  order.reserve(groups.size());
  for (auto& g : groups) {
    std::sort(g.second.begin(), g.second.end(), before);
    order.push_back(std::move(g.second));
  }
  std::sort(order.begin(), order.end(),
            [&](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) {
              return before(a[0], b[0]);
            });
  return order;
}

}  // namespace orb::uv::detail
