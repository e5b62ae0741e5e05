// Skyline placement on hand-built horizons: resting rows, costs and overflow, the fast search
// against a plain search over every candidate, horizon upkeep, slack and the chart order.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "packing/ChartLayouterDetail.h"
#include "packing/ChartLayouterTeam.h"

using namespace orb::uv;
using detail::Horizon;
using detail::kEmptyBottom;
using detail::kEmptyTop;
using detail::kFreeColumn;
using detail::kRejected;
using detail::PackingArea;
using detail::Placement;
using Ints = std::vector<int>;

namespace {

// A chart record holding only rasters: rotation r gets bottoms[r] and tops[r].
std::shared_ptr<Chart> rasterChart(const std::vector<Ints>& bottoms, const std::vector<Ints>& tops) {
  auto c = std::make_shared<Chart>(1, nullptr, 0);
  for (std::size_t r = 0; r < bottoms.size(); ++r) {
    c->bottomHorizons[r] = bottoms[r];
    c->topHorizons[r] = tops[r];
  }
  return c;
}

PackingArea atlas(int w, int h, unsigned rotations = 1) {
  PackingArea a;
  a.width = w;
  a.height = h;
  a.rotations = rotations;
  return a;
}

// The plain search: every rotation, every column 0 .. L, least cost, first rotation then first
// column winning ties; the lenient search when no strict candidate fits.
Placement plainSearch(const Chart& chart, const Horizon& h, const PackingArea& a, bool strict) {
  for (bool s : {strict, false}) {
    std::int64_t best = kRejected;
    Placement result;
    for (int r = 0; r < int(a.rotations); ++r)
      for (int x = 0; x <= int(h.size()); ++x) {
        Placement p{x, 0, r};
        const std::int64_t c = detail::placementCost(chart, p, h, a, s);
        if (c < best) {
          best = c;
          result = p;
        }
      }
    if (best != kRejected) return result;
  }
  return Placement{};
}

}  // namespace

namespace orb::uv::detail {
void PrintTo(const Placement& p, std::ostream* os) {
  *os << "(x " << p.x << ", y " << p.y << ", r " << p.r << ")";
}
}  // namespace orb::uv::detail

TEST(Placement, EmptyHorizonTakesTheCheapestRotationAtTheOrigin) {
  // Rotation 0 leaves 2 empty cells under its right column, rotation 1 none, rotation 2 none.
  auto c = rasterChart({{0, 2}, {0, 0}, {1, 1}}, {{3, 3}, {3, 3}, {4, 4}});
  const Placement p = detail::findBestPlacement(*c, {}, atlas(16, 16, 3), true);
  EXPECT_EQ(p, (Placement{0, 0, 1}));
  // Rotation 2's raster lies one row up (2 empty cells). With rotation 1 made as costly, all three
  // cost 2 and the first rotation wins the tie.
  c->bottomHorizons[1] = {1, 1};
  Placement q{0, 0, 1};
  EXPECT_EQ(detail::placementCost(*c, q, {}, atlas(16, 16, 3), true), 2);
  EXPECT_EQ(detail::findBestPlacement(*c, {}, atlas(16, 16, 3), true), (Placement{0, 0, 0}));
}

TEST(Placement, RestingRowAndCostOnAHorizon) {
  auto c = rasterChart({{1, 0, 2}}, {{3, 2, 4}});
  const Horizon h = {4, 6, 2, kFreeColumn, 0};
  Placement p{1, 0, 0};
  // Columns 1, 2, 3 under raster columns 0, 1, 2: y = max(6 - 1, 2 - 0, -) + 1 = 6.
  EXPECT_EQ(detail::placementCost(*c, p, h, atlas(16, 16), true), (6 + 1 - 7) + (6 + 0 - 3) + (6 + 2 - 0));
  EXPECT_EQ(p.y, 6);
  // A stored 0 is an occupied row 0: a chart whose raster starts on its row 0 rests on row 1 there.
  auto flat = rasterChart({{0, 0}}, {{1, 1}});
  Placement q{4, 0, 0};
  EXPECT_EQ(detail::placementCost(*flat, q, h, atlas(16, 16), true), (1 + 0 - 1) + (1 + 0));
  EXPECT_EQ(q.y, 1);
  // Beyond the horizon every column is free.
  Placement e{5, 0, 0};
  detail::placementCost(*c, e, h, atlas(16, 16), true);
  EXPECT_EQ(e.y, 0);
}

TEST(Placement, OverflowStrictAndLenient) {
  // Three columns wide on an atlas four wide: only x = 0 fits (the last column must stay left of
  // column W - 1).
  auto c = rasterChart({{0, 0, 0}}, {{1, 1, 1}});
  const Horizon h = {0, 0};
  const PackingArea a = atlas(4, 8);
  Placement x1{1, 0, 0};
  EXPECT_EQ(detail::placementCost(*c, x1, h, a, true), kRejected);
  const std::int64_t L = 2;
  EXPECT_EQ(detail::placementCost(*c, x1, h, a, false),
            (1 + 1 - 1) + (1 + 0) * 2 - 1 + (1 + L) * (1 + L) - L * L);
  EXPECT_EQ(detail::placementOverflow(*c, x1, a), 1);
  EXPECT_EQ(detail::findBestPlacement(*c, h, a, true), (Placement{0, 1, 0}));
  // Too tall for the atlas: the strict search finds nothing and the lenient one decides.
  auto tall = rasterChart({{0}}, {{9}});
  const Placement p = detail::findBestPlacement(*tall, {}, a, true);
  EXPECT_EQ(p, (Placement{0, 0, 0}));
  EXPECT_EQ(detail::placementOverflow(*tall, p, a), 2);
}

TEST(Placement, EmptyRasterColumnsTakeNoPart) {
  // The middle column is empty: it neither rests on the horizon nor adds to the cost.
  auto c = rasterChart({{0, kEmptyBottom, 0}}, {{1, kEmptyTop, 1}});
  const Horizon h = {kFreeColumn, 50, kFreeColumn};
  Placement p{0, 0, 0};
  EXPECT_EQ(detail::placementCost(*c, p, h, atlas(16, 64), true), 0);
  EXPECT_EQ(p.y, 0);
  Horizon up = h;
  detail::updateHorizon(*c, p, up);
  EXPECT_EQ(up, (Horizon{1, 50, 1}));
  // Appending past the end: an empty column becomes a free one.
  Horizon grow = {3};
  detail::updateHorizon(*c, Placement{1, 0, 0}, grow);
  EXPECT_EQ(grow, (Horizon{3, 1, kFreeColumn, 1}));
}

TEST(Placement, FastSearchEqualsThePlainSearch) {
  std::mt19937 rng(11);
  detail::WorkTeam team(4);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const unsigned rotations = 1 + rng() % 4;
    std::vector<Ints> bottoms, tops;
    for (unsigned r = 0; r < rotations; ++r) {
      const int n = rng() % 9;
      Ints b, t;
      for (int j = 0; j < n; ++j) {
        if (rng() % 7 == 0) {
          b.push_back(kEmptyBottom);
          t.push_back(kEmptyTop);
          continue;
        }
        const int lo = int(rng() % 5) - 1;
        b.push_back(lo);
        t.push_back(lo + int(rng() % 6));
      }
      bottoms.push_back(b);
      tops.push_back(t);
    }
    auto c = rasterChart(bottoms, tops);
    for (unsigned r = 0; r < rotations; ++r) c->rotationBias[r] = int(rng() % 4);
    Horizon h(rng() % 24);
    for (int& v : h) v = rng() % 4 == 0 ? kFreeColumn : int(rng() % 12);
    PackingArea a = atlas(8 + rng() % 20, 6 + rng() % 12, rotations);
    a.rotationBias = rng() % 2 == 0;
    for (bool strict : {true, false}) {
      const Placement plain = plainSearch(*c, h, a, strict);
      EXPECT_EQ(detail::findBestPlacement(*c, h, a, strict), plain);
      EXPECT_EQ(detail::findBestPlacement(*c, h, a, strict, &team), plain);
    }
  }
}

TEST(Placement, ParallelSearchOnAWideAtlasIsTheSequentialOne) {
  // Large enough to be split into column ranges on the team.
  std::mt19937 rng(5);
  detail::WorkTeam team(8);
  for (int trial = 0; trial < 4; ++trial) {
    std::vector<Ints> bottoms(16), tops(16);
    for (unsigned r = 0; r < 16; ++r)
      for (int j = 0; j < 60 + int(rng() % 40); ++j) {
        const int lo = int(rng() % 20);
        bottoms[r].push_back(lo);
        tops[r].push_back(lo + 10 + int(rng() % 30));
      }
    auto c = rasterChart(bottoms, tops);
    Horizon h(3000);
    int level = 50;
    for (int& v : h) v = level = std::max(0, level + int(rng() % 21) - 10);
    const PackingArea a = atlas(4096, 4096, 16);
    const Placement sequential = detail::findBestPlacement(*c, h, a, true);
    EXPECT_EQ(detail::findBestPlacement(*c, h, a, true, &team), sequential);
  }
}

TEST(FixedCharts, RaiseTheHorizonWhereTheyLie) {
  // The fixed chart's raster columns and rows are atlas columns and rows.
  auto c = rasterChart({{kEmptyBottom, kEmptyBottom, 3, 3, kEmptyBottom, 2}},
                       {{kEmptyTop, kEmptyTop, 5, 7, kEmptyTop, 4}});
  Horizon h = {1, 1, 6};
  detail::raiseHorizonByFixedChart(*c, h);
  EXPECT_EQ(h, (Horizon{1, 1, 6, 7, kFreeColumn, 4}));
}

TEST(AtlasSlack, OverflowAndFreeCells) {
  const PackingArea a = atlas(4, 10);
  EXPECT_EQ(detail::measureAtlasSlack({}, a), std::make_pair(std::int64_t(0), std::int64_t(40)));
  // Columns: 9 - 2 free, 10 - 0 - 1, 0 (full), beyond the horizon 10.
  EXPECT_EQ(detail::measureAtlasSlack({2, kFreeColumn, 9}, a),
            std::make_pair(std::int64_t(0), std::int64_t(7 + 10 + 0 + 10)));
  // Over the top by 2 in column 0; two used columns right of the atlas.
  EXPECT_EQ(detail::measureAtlasSlack({11, 0, 0, 0, 3, kFreeColumn}, a),
            std::make_pair(std::int64_t(-2 - 4), std::int64_t(9 * 3 + 0)));
}

TEST(ChartOrder, EqualChartsAreAllKeptInListOrder) {
  std::vector<std::shared_ptr<Chart>> charts;
  auto add = [&](unsigned id, unsigned group, float w, float h, bool fixed = false, bool withPoints = true) {
    auto c = std::make_shared<Chart>(id, nullptr, 0);
    c->group = group;
    c->width = w;
    c->height = h;
    c->fixed = fixed;
    if (withPoints) c->uvPoints = {id};
    charts.push_back(c);
  };
  add(3, 0, 1, 1);                // 0
  add(3, 0, 1, 1);                // 1: equal to 0
  add(3, 0, 1, 1);                // 2: equal to 0
  add(2, 0, 1, 2);                // 3: taller
  add(4, 0, 2, 1);                // 4: wider
  add(9, 1, 5, 5);                // 5: group 1
  add(9, 0, 9, 9, true);          // fixed: not placed
  add(9, 0, 9, 9, false, false);  // no UV points: not placed
  add(9, 0xFFFFFFFFu, 9, 9);      // group 0xFFFFFFFF: not placed
  charts.push_back(charts[4]);    // the same chart twice: placed once
  charts.push_back(nullptr);
  const auto order = detail::buildChartOrder(charts);
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], (std::vector<std::size_t>{5}));
  EXPECT_EQ(order[1], (std::vector<std::size_t>{3, 4, 0, 1, 2}));
}
