// The skyline placement search, horizon upkeep, slack measure and chart order of the layouter.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <unordered_set>

#include "packing/ChartLayouterDetail.h"
#include "polykit/Ids.h"
#include "polykit/ThreadPool.h"

namespace orb::uv::detail {

namespace {

// Horizon value seen by the search for a free column or one beyond the horizon: lower than any
// raster row can reach, so such a column never decides the resting row.
constexpr int kFreeForSearch = -(1 << 30);
// Bottom value of an empty raster column in the search: no horizon value minus it wins the maximum.
constexpr int kEmptyForSearch = 1 << 29;
// Candidates are evaluated in blocks of this many columns between two bound checks.
constexpr int kBlock = 32;
// Below this many column steps a search runs on the calling thread alone.
constexpr std::int64_t kParallelWork = 1 << 16;

// One rotation raster of a chart, in the form the search reads.
struct SearchRaster {
  int n = 0;              // columns
  std::int64_t nonEmpty = 0;
  std::int64_t sumBottom = 0;  // over the non-empty columns
  int maxTop = kEmptyTop;      // over the non-empty columns
  int waste = 0;
  int probe = 0;  // the non-empty column with the lowest bottom: tried first
  std::vector<int> bottom;  // empty columns hold kEmptyForSearch
  std::vector<int> emptyColumns;
};

SearchRaster prepareRaster(const Chart& chart, unsigned r, const PackingArea& area) {
  SearchRaster s;
  const std::vector<int>& b = chart.bottomHorizons[r];
  const std::vector<int>& t = chart.topHorizons[r];
  s.n = static_cast<int>(std::min(b.size(), t.size()));
  s.waste = area.rotationBias ? chart.rotationBias[r] : 0;
  s.bottom.resize(std::size_t(s.n));
  int lowest = INT_MAX;
  for (int j = 0; j < s.n; ++j) {
    if (isEmptyColumn(b[j]) || t[j] == kEmptyTop) {
      s.bottom[j] = kEmptyForSearch;
      s.emptyColumns.push_back(j);
      continue;
    }
    s.bottom[j] = b[j];
    ++s.nonEmpty;
    s.sumBottom += b[j];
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
  s.values.assign(h.size() + std::size_t(std::max(extra, 0)) + 1, kFreeForSearch);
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

// Cost of one candidate column; kRejected when the candidate cannot reach a cost below `stopAt`
// (also for a strict overflow). y receives the resting row.
std::int64_t evaluate(const SearchRaster& sr, const SearchHorizon& sh, const PackingArea& area, bool strict, int x,
                      std::int64_t stopAt, int& y) {
  const int n = sr.n;
  const int L = sh.length;
  const std::int64_t overX = std::int64_t(x) + n >= area.width ? std::int64_t(x) + n - area.width + 1 : 0;
  if (strict && overX > 0) return kRejected;

  std::int64_t covered = sh.prefix[std::size_t(std::min(L, x + n))] - sh.prefix[std::size_t(x)];
  for (int e : sr.emptyColumns) {
    if (x + e >= L) break;
    covered -= std::int64_t(std::max((*sh.h)[std::size_t(x + e)], kFreeColumn)) + 1;
  }
  const std::int64_t base = sr.waste + sr.sumBottom - covered;
  const std::int64_t len = L;

  // The cost grows with the resting row, so the cost at a row found so far bounds the final cost.
  auto costAt = [&](std::int64_t row) -> std::int64_t {
    const std::int64_t top = sr.nonEmpty > 0 ? std::max<std::int64_t>(0, row + sr.maxTop) : 0;
    const std::int64_t over = (top >= area.height ? top - area.height + 1 : 0) + overX;
    if (over > 0 && strict) return kRejected;
    std::int64_t c = sr.nonEmpty * row + base;
    if (over > 0) c += (over + len) * (over + len) - len * len;
    return c;
  };

  const int* hv = sh.values.data() + x;
  const int* bv = sr.bottom.data();
  int best = kFreeForSearch - kEmptyForSearch;
  if (n > 0) best = std::max(best, hv[sr.probe] - bv[sr.probe]);
  std::int64_t row = std::max(0, best + 1);
  if (costAt(row) >= stopAt) return kRejected;
  for (int j0 = 0; j0 < n; j0 += kBlock) {
    const int j1 = std::min(n, j0 + kBlock);
    int m = best;
    for (int j = j0; j < j1; ++j) m = std::max(m, hv[j] - bv[j]);
    if (m != best) {
      best = m;
      row = std::max(0, best + 1);
      if (costAt(row) >= stopAt) return kRejected;
    }
  }
  y = static_cast<int>(row);
  return costAt(row);
}

// Least candidate of rotation r over the columns [x0, x1], first column winning ties. Candidates
// that cannot beat `localBest` (ties lose: they come later) or the best cost any task has found
// (ties may win: they may come earlier) are abandoned early.
Candidate searchRange(const SearchRaster& sr, int r, const SearchHorizon& sh, const PackingArea& area, bool strict,
                      int x0, int x1, std::atomic<std::int64_t>& shared) {
  Candidate local;
  for (int x = x0; x <= x1; ++x) {
    const std::int64_t sharedBest = shared.load(std::memory_order_relaxed);
    const std::int64_t stopShared = sharedBest == kRejected ? kRejected : sharedBest + 1;
    const std::int64_t stopAt = std::min(local.cost, stopShared);
    int y = 0;
    const std::int64_t c = evaluate(sr, sh, area, strict, x, stopAt, y);
    if (c == kRejected || c >= stopAt) continue;
    local.cost = c;
    local.r = r;
    local.x = x;
    local.y = y;
    std::int64_t prev = shared.load(std::memory_order_relaxed);
    while (c < prev && !shared.compare_exchange_weak(prev, c, std::memory_order_relaxed)) {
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
                 bool strict, orb::geometry::ThreadPool* pool) {
  std::vector<Task> tasks;
  std::int64_t work = 0;
  for (int r = 0; r < int(rasters.size()); ++r) {
    const int n = rasters[r].n;
    int xMax = sh.length;
    if (strict) xMax = std::min<std::int64_t>(xMax, std::int64_t(area.width) - n - 1);
    if (xMax < 0) continue;
    tasks.push_back({r, 0, xMax});
    work += (std::int64_t(xMax) + 1) * std::max(n, 1);
  }
  std::atomic<std::int64_t> shared{kRejected};
  std::vector<Candidate> found;
  if (!pool || pool->numThreads() == 0 || work < kParallelWork) {
    found.resize(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i)
      found[i] = searchRange(rasters[tasks[i].r], tasks[i].r, sh, area, strict, tasks[i].x0, tasks[i].x1, shared);
  } else {
    // Column ranges of about equal work, in rotation and column order.
    const std::int64_t pieces = std::int64_t(pool->numThreads() + 1) * 8;
    const std::int64_t perPiece = std::max<std::int64_t>(kParallelWork / 8, work / pieces);
    std::vector<Task> split;
    for (const Task& t : tasks) {
      const std::int64_t n = std::max(rasters[t.r].n, 1);
      const int width = static_cast<int>(std::max<std::int64_t>(1, perPiece / n));
      for (int x = t.x0; x <= t.x1; x += width) split.push_back({t.r, x, std::min(t.x1, x + width - 1)});
    }
    found.resize(split.size());
    parallelFor(pool, split.size(), [&](std::size_t i) {
      found[i] = searchRange(rasters[split[i].r], split[i].r, sh, area, strict, split[i].x0, split[i].x1, shared);
    });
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

int clampedFloor(double v) {
  if (!(v == v)) return 0;
  const double f = std::floor(v);
  if (f < -double(kMaxCell)) return -kMaxCell;
  if (f > double(kMaxCell)) return kMaxCell;
  return static_cast<int>(f);
}

int clampedCeil(double v) {
  if (!(v == v)) return 0;
  const double f = std::ceil(v);
  if (f < -double(kMaxCell)) return -kMaxCell;
  if (f > double(kMaxCell)) return kMaxCell;
  return static_cast<int>(f);
}

void parallelFor(orb::geometry::ThreadPool* pool, std::size_t n, const std::function<void(std::size_t)>& body) {
  if (!pool || pool->numThreads() == 0 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  auto worker = [&next, n, &body] {
    for (std::size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) body(i);
  };
  const std::size_t helpers = std::min<std::size_t>(pool->numThreads(), n - 1);
  for (std::size_t k = 0; k < helpers; ++k) pool->addTask(worker);
  worker();
  pool->waitForAll();
}

std::int64_t placementCost(const Chart& chart, Placement& p, const Horizon& h, const PackingArea& area, bool strict) {
  if (p.r < 0 || unsigned(p.r) >= Chart::kMaxRotationSteps || p.x < 0) return kRejected;
  const SearchRaster sr = prepareRaster(chart, unsigned(p.r), area);
  const SearchHorizon sh = prepareHorizon(h, std::max(sr.n, p.x + sr.n - int(h.size())));
  if (p.x > sh.length) return kRejected;
  int y = 0;
  const std::int64_t c = evaluate(sr, sh, area, strict, p.x, kRejected, y);
  p.y = y;
  return c;
}

Placement findBestPlacement(const Chart& chart, const Horizon& h, const PackingArea& area, bool strict,
                            orb::geometry::ThreadPool* pool) {
  const unsigned count = rotationCount(area);
  std::vector<SearchRaster> rasters;
  rasters.reserve(count);
  int widest = 0;
  for (unsigned r = 0; r < count; ++r) {
    rasters.push_back(prepareRaster(chart, r, area));
    widest = std::max(widest, rasters.back().n);
  }
  const SearchHorizon sh = prepareHorizon(h, widest);
  Candidate best = search(rasters, sh, area, strict, pool);
  if (best.cost == kRejected && strict) best = search(rasters, sh, area, false, pool);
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
    const int v = empty ? kFreeColumn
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
            [&](const std::vector<std::size_t>& a, const std::vector<std::size_t>& b) { return before(a[0], b[0]); });
  return order;
}

}  // namespace orb::uv::detail
