/*
 * Checks the UV overlap search against slower searches on soups chosen to be awkward: slivers,
 * corners on cell borders, zero areas, NaN and huge coordinates. A fixture is a list of UV
 * triangles that soupMesh turns into a mesh whose triangle ids equal the list positions, so pairs
 * from the checker and from the brute force compare directly as sets. Searches for all pairs must
 * match the truth exactly, while first-partner searches are judged by a weaker rule that depends
 * on the search order. Later tests cover when the index is rebuilt, cancelling, unusable input and
 * the variant that reports pairs of triangle groups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "orbuv/overlap/OverlapChecker.h"
#include "orbuv/tools/MeshMeasures.h"
#include "orbuv/tools/TriangleOverlap.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "overlap/overlap_test_support.h"

using namespace orb::test;
using namespace orb::test::overlap;
using orb::uv::OverlapChecker;
using orb::uv::TriangleGroupOverlapChecker;
using orb::uv::UnwrapProgressReporter;

namespace {

// The modes are bits to be combined with |. Without this one the search is a first-partner search,
// which reports at most one later partner per triangle, so its result may be a proper subset of
// the overlapping pairs.
constexpr unsigned kAll = OverlapChecker::FindAllOverlaps;
constexpr unsigned kIgnore = OverlapChecker::IgnoreDegenerateTriangles;
constexpr unsigned kSelected = OverlapChecker::SelectedTrianglesOnly;

Tri tri(float ax, float ay, float bx, float by, float cx, float cy) {
  return {Vec2f(ax, ay), Vec2f(bx, by), Vec2f(cx, cy)};
}

std::vector<unsigned> iota(unsigned n) {
  std::vector<unsigned> v(n);
  for (unsigned i = 0; i < n; ++i) v[i] = i;
  return v;
}

// ---- fixtures ----------------------------------------------------------------------------------

std::vector<Tri> randomSoup(unsigned n, unsigned seed, float scale = 1.0f) {
  // A fixed seed makes a soup repeatable on one platform, but the standard leaves the algorithm of
  // the distributions open, so values may differ between libraries. The expected pairs are
  // therefore computed from the soup and not written down.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> pos(0.0f, 10.0f), size(0.2f, 2.0f), angle(0.0f, 6.2831853f);
  std::vector<Tri> out;
  for (unsigned i = 0; i < n; ++i) {
    const float cx = pos(rng), cy = pos(rng), r = size(rng), a = angle(rng);
    Tri t;
    for (unsigned k = 0; k < 3; ++k) {
      // The last term adds a jitter between 0 and 0.3, so neighbouring corners are 1.8 to 2.4
      // radians apart and the closing gap is about 1.78 to 2.38. All gaps stay below half a turn:
      // the triangle winds counter-clockwise around its centre and has a real area.
      const float b = a + 2.1f * float(k) + 0.3f * pos(rng) / 10.0f;
      // With a scale of 1e20 the coordinates still fit a float, but the product of two side
      // lengths does not: even sides near 3e19 give about 1e39, above the float limit of about
      // 3.4e38.
      t[k] = Vec2f((cx + r * std::cos(b)) * scale, (cy + r * std::sin(b)) * scale);
    }
    out.push_back(t);
  }
  return out;
}

// n equilateral triangles around the origin, 60 degrees each: 8 of them turn 480 degrees, so the
// first two are covered again by the last two.
std::vector<Tri> fan(unsigned n) {
  std::vector<Tri> out;
  for (unsigned i = 0; i < n; ++i) {
    // The end angle of triangle i is computed by the same expression as the start angle of i + 1,
    // so neighbours share their spoke bit for bit and merely touch. Spoke 6 matches spoke 0 only
    // up to rounding.
    const double a0 = double(i) * 3.14159265358979 / 3.0, a1 = double(i + 1) * 3.14159265358979 / 3.0;
    out.push_back(
        tri(0.0f, 0.0f, float(std::cos(a0)), float(std::sin(a0)), float(std::cos(a1)), float(std::sin(a1))));
  }
  return out;
}

// 3-4-5 right triangles at integer positions: the mean edge length is exactly 4, so the cell is 8 and
// the origin is 0, and many corners lie exactly on cell borders.
std::vector<Tri> latticeTriangles(unsigned n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pos(0, 36), flip(0, 1);
  // This triangle pins the lower bound of both axes to 0; the random ones cannot go below it.
  std::vector<Tri> out = {tri(0, 0, 3, 0, 0, 4)};
  for (unsigned i = 1; i < n; ++i) {
    const float x = float(pos(rng)), y = float(pos(rng));
    const float sx = flip(rng) ? 1.0f : -1.0f, sy = flip(rng) ? 1.0f : -1.0f;
    const bool swap = flip(rng);
    const float dx = swap ? 4.0f : 3.0f, dy = swap ? 3.0f : 4.0f;
    // The offset of 4 leaves room for a leg in the negative direction: with x = 0, sx = -1 and dx
    // = 4 the corner at 4 reaches back to exactly 0.
    out.push_back(tri(x + 4, y + 4, x + 4 + sx * dx, y + 4, x + 4, y + 4 + sy * dy));
  }
  return out;
}

// Many tiny triangles along the diagonal of a 1000 x 1000 square, crossed by long slivers (each box
// spans more than 1000 cells) and covered by one wide triangle.
std::vector<Tri> sliverField() {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> t01(0.0f, 1.0f), noise(-1.0f, 1.0f);
  std::vector<Tri> out;
  // The count matters. The four large triangles add roughly 11800 to the edge length sum, spread
  // over 36012 edges, which gives a mean near 0.35 and a cell near 0.7, so a box 1000 wide spans
  // about 1400 cells. With far fewer tiny triangles the cells would grow and the wide boxes would
  // span too few.
  for (unsigned i = 0; i < 12000; ++i) {
    const float s = t01(rng) * 1000.0f, cx = s + noise(rng), cy = s + noise(rng) + 1.0f;
    out.push_back(tri(cx, cy, cx + 0.02f, cy + 0.005f, cx + 0.004f, cy + 0.02f));
  }
  // The four large triangles must stay last and in this order, since the sliver test finds them by
  // counting back from the end.
  out.push_back(tri(0.0f, 0.5f, 1000.0f, 1000.5f, 1000.0f, 1001.2f));  // along the diagonal
  out.push_back(tri(0.0f, 1001.0f, 1000.0f, 1.0f, 999.3f, 0.0f));      // across it
  out.push_back(tri(10.0f, 12.0f, 990.0f, 991.0f, 990.0f, 991.4f));    // inside the first one
  out.push_back(tri(0.0f, 0.0f, 1001.0f, 0.0f, 0.0f, 1002.0f));        // wide: half the square
  return out;
}

// Triangles 1 and 2 are segments through triangle 0 that cross each other at (1, 1). Triangle 3
// has an area but just touches the long side of triangle 0 at (2, 2), which is no overlap.
std::vector<Tri> zeroAreaAcross() {
  return {tri(0, 0, 4, 0, 0, 4), tri(-1, 1, 1, 1, 3, 1), tri(1, -1, 1, 1, 1, 2), tri(2, 2, 5, 2, 2, 5)};
}

std::vector<Tri> coincident() {
  // Six triangles shrunk to one point, ids 0 to 5, then the two equal ones, 6 and 7, and a point
  // inside both as id 8. With degenerate triangles ignored the one pair left is (6, 7).
  std::vector<Tri> out(6, tri(2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f));
  out.push_back(tri(0, 0, 1, 0, 0, 1));
  out.push_back(tri(0, 0, 1, 0, 0, 1));  // the same triangle twice: they overlap
  out.push_back(tri(0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f));
  return out;
}

std::vector<Tri> withNaN() {
  std::vector<Tri> out = randomSoup(120, 5);
  // Spoils ids 0, 7, 14 and so on, 18 in all, and i % 3 moves the NaN from corner to corner. Id 3
  // is no multiple of 7, so the infinity below hits a triangle that is otherwise finite.
  for (unsigned i = 0; i < out.size(); i += 7) out[i][i % 3].x = kNaNf;
  out[3][1] = Vec2f(std::numeric_limits<float>::infinity(), 1.0f);
  return out;
}

// The name is also a lookup key: DegenerateTrianglesTakePartWithoutTheIgnoreBit picks entries by
// it and dereferences the search result, so its names must be present in the table.
struct Fixture {
  std::string name;
  std::function<std::vector<Tri>()> make;
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> table = {
      {"soup300", [] { return randomSoup(300, 1); }},
      {"fan480", [] { return fan(8); }},
      {"lattice", [] { return latticeTriangles(250, 3); }},
      {"slivers", [] { return sliverField(); }},
      {"zeroArea", [] { return zeroAreaAcross(); }},
      {"coincident", [] { return coincident(); }},
      {"allCoincident", [] { return std::vector<Tri>(5, tri(1, 1, 1, 1, 1, 1)); }},
      {"nan", [] { return withNaN(); }},
      {"huge", [] { return randomSoup(200, 9, 1e20f); }},
  };
  return table;
}

// Runs one forced check with a new checker, so no state carries over between calls. The pairs are
// returned by value because the checker that holds them ends with this function. The selection is
// handed over in every mode but is meant for kSelected.
OverlapChecker::OverlapPairs check(const std::shared_ptr<orb::uv::UVMesh>& mesh, unsigned mode,
                                   const std::vector<unsigned>& selection = {}) {
  OverlapChecker c(mesh);
  c.setTextureUnit(0);
  c.setOverlapCheckMode(mode);
  c.setTriangles(selection);
  EXPECT_TRUE(c.computeOverlaps(true, nullptr));
  return *c.getOverlapResult();
}

// Pairs of the float pair test over every two finite triangles: the search must find exactly these
// when degenerate triangles take part.
Pairs pairTestPairs(const std::shared_ptr<orb::uv::UVMesh>& mesh, const std::vector<Tri>& tris) {
  // Tests each pair with i < j once, so the smaller id comes first as in the checker's result. The
  // cost is quadratic: 300 triangles take 44850 tests, while the 12004 of the sliver field would
  // take about 72 million.
  Pairs out;
  for (unsigned i = 0; i < tris.size(); ++i)
    for (unsigned j = i + 1; j < tris.size(); ++j)
      if (finiteTri(tris[i]) && finiteTri(tris[j]) &&
          orb::uv::utils::triangleTriangleOverlap2D(mesh, i, j, 0, false))
        out.insert({i, j});
  return out;
}

// The pairs of a first-partner search: each triangle has at most one pair with a later triangle in
// the search order, and exactly one when some later triangle overlaps it; every pair is real.
void expectFirstPartnerPairs(const OverlapChecker::OverlapPairs& pairs, const Pairs& truth,
                             const std::vector<unsigned>& order, const std::string& name) {
  std::map<unsigned, unsigned> position;
  // emplace keeps the first position if an id is repeated.
  for (unsigned i = 0; i < order.size(); ++i) position.emplace(order[i], i);
  std::map<unsigned, unsigned> later;      // triangle -> pairs with a later partner
  std::map<unsigned, bool> overlapsLater;  // triangle -> the truth has a later partner
  for (const auto& p : pairs) {
    EXPECT_TRUE(truth.count(p)) << name << ": (" << p.first << ", " << p.second << ") is no overlap";
    // A pair is stored by id, yet it belongs to the triangle that comes earlier in the search. For
    // the order 5, 2, 9 the pair (2, 5) counts for triangle 5, at position 0. An id outside the
    // order makes at() throw and the test fail.
    const unsigned a = position.at(p.first) < position.at(p.second) ? p.first : p.second;
    ++later[a];
  }
  for (const auto& p : truth)
    if (position.count(p.first) && position.count(p.second))
      overlapsLater[position.at(p.first) < position.at(p.second) ? p.first : p.second] = true;
  for (unsigned t : order) {
    EXPECT_LE(later[t], 1u) << name << ": triangle " << t;
    // operator[] supplies 0 and false for triangles without an entry, so this also demands that a
    // triangle without a later partner in the truth has no pair.
    EXPECT_EQ(later[t] == 1, overlapsLater[t]) << name << ": triangle " << t;
  }
}

// ---- the search against brute force ------------------------------------------------------------

TEST(OverlapChecker, AllOverlapsEqualBruteForceOnEveryFixture) {
  for (const Fixture& f : fixtures()) {
    const std::vector<Tri> tris = f.make();
    auto mesh = soupMesh(tris);
    const std::vector<unsigned> all = iota(unsigned(tris.size()));
    const Pairs truth = bruteForcePairs(*mesh, all, 0);
    EXPECT_EQ(check(mesh, kAll | kIgnore), truth) << f.name;

    // A selection in another order, with an id that is no triangle and a repeated id.
    std::vector<unsigned> selection;
    // For five triangles the selection becomes 4, 2, 0, then the repeated 4 and the unknown id 10.
    // The brute force gets the list without those last two, because it reads the mesh for every id
    // it is given and would count a repeated triangle as overlapping itself.
    for (unsigned t = 0; t < tris.size(); t += 2) selection.push_back(t);
    std::reverse(selection.begin(), selection.end());
    selection.push_back(selection.front());
    selection.push_back(unsigned(tris.size()) + 5);
    const Pairs subTruth =
        bruteForcePairs(*mesh, std::vector<unsigned>(selection.begin(), selection.end() - 2), 0);
    EXPECT_EQ(check(mesh, kAll | kIgnore | kSelected, selection), subTruth) << f.name << " (selection)";
  }
}

TEST(OverlapChecker, DegenerateTrianglesTakePartWithoutTheIgnoreBit) {
  for (const char* name : {"zeroArea", "coincident", "allCoincident", "soup300"}) {
    const auto& f =
        *std::find_if(fixtures().begin(), fixtures().end(), [&](const Fixture& x) { return x.name == name; });
    const std::vector<Tri> tris = f.make();
    auto mesh = soupMesh(tris);
    // The truth is the library's own pair test here, because the oracle of the other tests lets
    // degenerate triangles overlap nothing. This checks the search around the pair test, not the
    // pair test itself.
    EXPECT_EQ(check(mesh, kAll), pairTestPairs(mesh, tris)) << name;
  }
  // The zero-area triangle lying across the first one: a pair without the ignore bit, none with it.
  auto mesh = soupMesh(zeroAreaAcross());
  EXPECT_TRUE(check(mesh, kAll).count({0, 1}));
  EXPECT_FALSE(check(mesh, kAll | kIgnore).count({0, 1}));
}

TEST(OverlapChecker, FirstPartnerSearchPairsAreRealAndCoverEveryOverlappingTriangle) {
  for (const Fixture& f : fixtures()) {
    const std::vector<Tri> tris = f.make();
    auto mesh = soupMesh(tris);
    const std::vector<unsigned> all = iota(unsigned(tris.size()));
    const Pairs truth = bruteForcePairs(*mesh, all, 0);
    expectFirstPartnerPairs(check(mesh, kIgnore), truth, all, f.name);

    std::vector<unsigned> selection = all;
    std::mt19937 rng(4);
    std::shuffle(selection.begin(), selection.end(), rng);
    // Cut after shuffling, so the selection is a random subset in random order, and the pairs have
    // to follow that order rather than the ids.
    selection.resize(selection.size() * 2 / 3);
    expectFirstPartnerPairs(check(mesh, kIgnore | kSelected, selection), bruteForcePairs(*mesh, selection, 0),
                            selection, f.name + " (selection)");
  }
}

TEST(OverlapChecker, SliverFixtureReallyHoldsTrianglesWiderThanTheBucketRule) {
  const std::vector<Tri> tris = sliverField();
  auto mesh = soupMesh(tris);
  const float cell = 2.0f * orbRawMeshTools::calcAvgUVEdgeLength(mesh, 0);
  for (std::size_t i = tris.size() - 4; i < tris.size(); ++i) {
    const float w = std::max({tris[i][0].x, tris[i][1].x, tris[i][2].x}) -
                    std::min({tris[i][0].x, tris[i][1].x, tris[i][2].x});
    EXPECT_GT(w / cell, 1001.0f);
  }
  // The crossing slivers overlap each other, and each covers some tiny triangles.
  const Pairs pairs = check(mesh, kAll | kIgnore);
  const unsigned s = unsigned(tris.size()) - 4;
  EXPECT_TRUE(pairs.count({s, s + 1}));
  EXPECT_TRUE(pairs.count({s, s + 2}));
  unsigned withTiny = 0;
  // Adds 1 for each pair of a tiny triangle with the first sliver. Tiny triangles have ids below
  // s, so they can only be the first member of such a pair.
  for (const auto& p : pairs) withTiny += p.first < s && p.second == s;
  EXPECT_GT(withTiny, 10u);
}

// ---- first partner, modes and the dirty rule ----------------------------------------------------

TEST(OverlapChecker, ThreeTrianglesFirstPartnerOrAll) {
  // A overlaps B and C, B and C are apart.
  auto mesh = soupMesh({tri(0, 0, 4, 0, 0, 4), tri(0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f),
                        tri(2.2f, 0.2f, 3.0f, 0.2f, 2.2f, 1.0f)});
  // Triangle 0 is searched first and stops at one partner. Which of the two it finds is left open,
  // so just the first id is checked.
  const auto first = check(mesh, kIgnore);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.begin()->first, 0u);
  EXPECT_EQ(check(mesh, kAll | kIgnore), (Pairs{{0, 1}, {0, 2}}));
}

// Counts the index builds.
struct CountingChecker : OverlapChecker {
  using OverlapChecker::OverlapChecker;
  // Being virtual, this is also the function computeOverlaps reaches when it rebuilds, which lets
  // the count show whether a check reused the index.
  void buildSpatialIndex() override {
    ++builds;
    OverlapChecker::buildSpatialIndex();
  }
  int builds = 0;
};

TEST(OverlapChecker, SettersMakeTheCheckerDirtyOnlyOnChange) {
  auto mesh = soupMesh(randomSoup(60, 2));
  CountingChecker c(mesh);
  c.setTextureUnit(0);
  c.setOverlapCheckMode(kIgnore | kSelected);
  c.setTriangles({1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(c.computeOverlaps(false, nullptr));
  EXPECT_EQ(c.builds, 1);
  const auto firstPairs = *c.getOverlapResult();
  // Setting equal values must not cause a rebuild, so the count stays at 1 below.
  c.setTriangles({1, 2, 3, 4, 5, 6, 7, 8});
  c.setTextureUnit(0);
  c.setOverlapCheckMode(kIgnore | kSelected);
  ASSERT_TRUE(c.computeOverlaps(false, nullptr));
  EXPECT_EQ(c.builds, 1);
  EXPECT_EQ(*c.getOverlapResult(), firstPairs);
  // The same ids in reverse are a change: the order decides which partner a first-partner search
  // reports.
  c.setTriangles({8, 7, 6, 5, 4, 3, 2, 1});
  ASSERT_TRUE(c.computeOverlaps(false, nullptr));
  EXPECT_EQ(c.builds, 2);
  // Passing true forces a rebuild although nothing has changed since the last check.
  c.computeOverlaps(true, nullptr);
  EXPECT_EQ(c.builds, 3);
  c.setOverlapCheckMode(kIgnore | kSelected | kAll);
  c.computeOverlaps(false, nullptr);
  EXPECT_EQ(c.builds, 4);
  // The result set is shared: a holder sees the next check's pairs.
  auto held = c.getOverlapResult();
  c.setTriangles({40, 41});
  c.computeOverlaps(false, nullptr);
  EXPECT_EQ(held.get(), c.getOverlapResult().get());
  EXPECT_EQ(*held, bruteForcePairs(*mesh, {40, 41}, 0));
}

TEST(OverlapChecker, ACleanIndexTestsTheCurrentUVs) {
  auto raw = soupMesh({tri(0, 0, 4, 0, 0, 4), tri(1, 1, 2, 1, 1, 2), tri(10, 0, 11, 0, 10, 1)});
  OverlapChecker c(raw);
  c.setTextureUnit(0);
  c.setOverlapCheckMode(kIgnore | kAll);
  ASSERT_TRUE(c.computeOverlaps(false, nullptr));
  EXPECT_EQ(*c.getOverlapResult(), (Pairs{{0, 1}}));
  // Move the second triangle away: without a rebuild the pair test still reads the mesh.
  for (unsigned k = 0; k < 3; ++k) raw->texCoord(raw->texCoordTriIndices(1, 0)[k], 0).x += 20.0f;
  ASSERT_TRUE(c.computeOverlaps(false, nullptr));
  EXPECT_TRUE(c.getOverlapResult()->empty());
}

TEST(OverlapChecker, SmallInputsBadUnitsAndNoMesh) {
  int calls = 0;
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->stepCallback = [&](unsigned) { ++calls; };
  auto one = soupMesh({tri(0, 0, 1, 0, 0, 1)});
  OverlapChecker c(one);
  c.setTextureUnit(0);
  EXPECT_TRUE(c.computeOverlaps(true, reporter));
  EXPECT_TRUE(c.getOverlapResult()->empty());
  EXPECT_EQ(calls, 0);

  auto two = soupMesh({tri(0, 0, 1, 0, 0, 1), tri(0, 0, 1, 0, 0, 1)});
  // The soup has UVs in unit 0 alone. The two triangles coincide, so an empty result comes from
  // the unit and not from the shapes.
  for (unsigned unit : {1u, 8u, 0xFFFFFFFFu}) {
    OverlapChecker u(two);
    u.setTextureUnit(unit);
    EXPECT_TRUE(u.computeOverlaps(true, nullptr));
    EXPECT_TRUE(u.getOverlapResult()->empty()) << unit;
  }
  OverlapChecker selectedOne(two);
  selectedOne.setTextureUnit(0);
  selectedOne.setOverlapCheckMode(kSelected);
  selectedOne.setTriangles({1});
  EXPECT_TRUE(selectedOne.computeOverlaps(true, nullptr));
  EXPECT_TRUE(selectedOne.getOverlapResult()->empty());

  OverlapChecker none(nullptr);
  EXPECT_TRUE(none.computeOverlaps(true, nullptr));
  EXPECT_TRUE(none.getOverlapResult()->empty());
  none.buildSpatialIndex();
  EXPECT_FALSE(none.trianglesOverlap(0, 1));
}

TEST(OverlapChecker, CancelStopsTheSearchWithThePairsFoundSoFar) {
  const std::vector<Tri> tris = randomSoup(1000, 8);
  auto mesh = soupMesh(tris);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  int asks = 0;
  reporter->cancelCallback = [&] { return ++asks >= 3; };
  OverlapChecker c(mesh);
  c.setTextureUnit(0);
  c.setOverlapCheckMode(kAll | kIgnore);
  EXPECT_FALSE(c.computeOverlaps(true, reporter));
  // The third question is answered with a cancel, and no further one may follow it.
  EXPECT_EQ(asks, 3);
  const Pairs truth = bruteForcePairs(*mesh, iota(1000), 0);
  ASSERT_FALSE(c.getOverlapResult()->empty());
  for (const auto& p : *c.getOverlapResult()) {
    EXPECT_TRUE(truth.count(p));
    EXPECT_LE(p.first, 200u);  // searched by one of the first 201 triangles
  }
}

TEST(OverlapChecker, TrianglesOverlapLeavesOutUnusableTriangles) {
  auto mesh = soupMesh(
      {tri(0, 0, 4, 0, 0, 4), tri(1, 1, 2, 1, 1, 2), tri(kNaNf, 0, 1, 1, 0, 1), tri(1, 1, 1, 1, 1, 1)});
  OverlapChecker c(mesh);
  c.setTextureUnit(0);
  EXPECT_TRUE(c.trianglesOverlap(0, 1));  // before any index
  EXPECT_FALSE(c.trianglesOverlap(0, 2));
  c.setOverlapCheckMode(kIgnore);
  c.buildSpatialIndex();
  EXPECT_TRUE(c.trianglesOverlap(0, 1));
  EXPECT_FALSE(c.trianglesOverlap(0, 2));
  // Triangle 3 is a single point inside triangle 0, left out because the ignore bit was set before
  // the index was built.
  EXPECT_FALSE(c.trianglesOverlap(0, 3));
}

// ---- triangle groups --------------------------------------------------------------------------

// Group pairs by brute force: triangles of different ids in a pair of groups overlap.
Pairs groupTruth(const orb::uv::IUVMesh& m, const std::vector<Tri>& tris) {
  // An overlap inside one group gives a pair (g, g), and the set merges the many triangle pairs
  // that lead to the same two groups.
  Pairs out;
  forOverlappingPairs(tris, [&](std::size_t i, std::size_t j) {
    const unsigned g = m.getTriangleGroupId(unsigned(i)), h = m.getTriangleGroupId(unsigned(j));
    out.insert({std::min(g, h), std::max(g, h)});
  });
  return out;
}

TEST(TriangleGroupOverlapChecker, GroupPairsAndSelfOverlappingGroups) {
  std::vector<Tri> tris = randomSoup(240, 12);
  auto mesh = soupMesh(tris);
  mesh->createTriangleGroupIdArray();
  // Twelve triangles share a group, and the ids run 1, 4, 7 up to 58, so they are neither dense
  // nor usable as positions in a list of the 20 groups.
  for (unsigned t = 0; t < tris.size(); ++t) mesh->setTriangleGroupId(t, 3 * (t / 12) + 1);
  TriangleGroupOverlapChecker c(mesh);
  c.setTextureUnit(0);
  c.setOverlapCheckMode(kIgnore | kAll);
  ASSERT_TRUE(c.computeOverlaps(true, nullptr));
  const Pairs truth = groupTruth(*mesh, tris);
  // Makes sure that the random soup really holds a group overlapping itself, without which the
  // comparison would not cover that case.
  ASSERT_TRUE(std::any_of(truth.begin(), truth.end(), [](const auto& p) { return p.first == p.second; }));
  EXPECT_EQ(*c.getOverlapResult(), truth);

  // Groups apart from each other, one of them folded over itself.
  auto apart = soupMesh({tri(0, 0, 2, 0, 0, 2), tri(0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f),
                         tri(5, 0, 6, 0, 5, 1), tri(6, 0, 6, 1, 5, 1)});
  apart->createTriangleGroupIdArray();
  // In group 7 the second triangle lies within the first. The two triangles of group 9 share the
  // side from (6, 0) to (5, 1) and merely touch, so (9, 9) must not appear.
  for (unsigned t = 0; t < 4; ++t) apart->setTriangleGroupId(t, t < 2 ? 7u : 9u);
  TriangleGroupOverlapChecker g(apart);
  g.setTextureUnit(0);
  g.setOverlapCheckMode(kIgnore);
  ASSERT_TRUE(g.computeOverlaps(true, nullptr));
  EXPECT_EQ(*g.getOverlapResult(), (Pairs{{7, 7}}));
}

TEST(TriangleGroupOverlapChecker, TrianglesWithoutAGroupAndWithoutAGroupArray) {
  auto mesh = soupMesh({tri(0, 0, 2, 0, 0, 2), tri(0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f)});
  TriangleGroupOverlapChecker c(mesh);
  c.setTextureUnit(0);
  c.setOverlapCheckMode(kIgnore);
  ASSERT_TRUE(c.computeOverlaps(true, nullptr));
  // Without a group array both triangles count as having the id 0xFFFFFFFF, and their overlap is
  // reported as that id paired with itself rather than dropped.
  EXPECT_EQ(*c.getOverlapResult(), (Pairs{{0xFFFFFFFFu, 0xFFFFFFFFu}}));
}

}  // namespace
