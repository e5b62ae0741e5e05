/*
 * Judges an unwrap run from the outside, by setting what the run did against what the mesh alone
 * implies. ProbeScaling writes the charts it is handed into a Capture that it shares with its
 * clones, and expectChartsMatchPieces later compares that record with uvPieces, so the mesh must
 * still have the triangles it had when the probe ran. UVSnapshot and arraysOf return plain values
 * that can be taken before and after a run and compared. The Cancel strategies share a Where in
 * the same manner, so a cancel callback can read which step is active. hostileCases pairs mesh
 * builders with the unit to run on and the result to expect.
 */
#pragma once

// What the end-to-end tests share: an independent oracle of the UV-connected pieces (union-find over
// triangle corners), snapshots of what a run must not change, a probe strategy in the scaling slot
// that records the charts and the unit's arrays during a run, strategies that cancel at a chosen
// step, and the meshes built in code for the hostile-input table.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "common/RealMeshes.h"
#include "common/TopologyChecks.h"
#include "obj/ObjIO.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"

namespace e2e {

using namespace orb::uv;
using orb::geometry::IRawMesh;
using orb::geometry::RawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using Vec3u = orb::math::Vec3<unsigned>;
using orb::geometry::kInvalidId;

// ---- independent oracle -------------------------------------------------------------------------

using orb::test::UnionFind;

// Label of the UV-connected piece of every valid triangle (kInvalidId for the other slots). Two triangles
// belong to one piece when they have corners at the same mesh point that use the same texture
// coordinate of the unit (coordinates that merely coincide under different ids stay apart, as the
// unit's UV points keep them apart); without texture coordinates in the unit, corners at the same
// point always join. Pieces therefore connect through single points, not only through edges.
inline std::vector<unsigned> uvPieces(const IRawMesh& mesh, unsigned unit, unsigned* count) {
  // The range check comes first, so a unit beyond the last one takes the path without coordinates
  // and never reaches hasTexCoords.
  const bool uvs = unit < kNumTextureUnits && mesh.hasTexCoords(unit);
  UnionFind uf(mesh.triangleSlots());
  // Maps a pair of point and texture coordinate id to the first triangle seen with it. A later
  // triangle with the same pair joins that first one, which is enough because union-find is
  // transitive. Triangles that meet at point 3 with ids 7 and 9 make two keys and are not joined
  // there; without coordinates the id is 0 throughout and the point alone decides.
  std::map<std::pair<unsigned, unsigned>, unsigned> firstTriangleAt;
  for (unsigned t : mesh.triangles()) {
    const Vec3u& tri = mesh.triangle(t);
    const unsigned pts[3] = {tri.x, tri.y, tri.z};
    for (unsigned k = 0; k < 3; ++k) {
      const unsigned tc = uvs ? mesh.texCoordTriIndices(t, unit)[k] : 0u;
      auto it = firstTriangleAt.emplace(std::make_pair(pts[k], tc), t).first;
      uf.join(t, it->second);
    }
  }
  std::vector<unsigned> label(mesh.triangleSlots(), kInvalidId);
  // Turns union-find roots into dense labels, numbered in the order in which triangles() reaches a
  // new piece. The size is read before emplace inserts, so a new root gets the number of pieces
  // found so far, and a known root keeps its label because emplace does not overwrite. Roots 4, 4,
  // 9 become labels 0, 0, 1.
  std::map<unsigned, unsigned> rootLabel;
  for (unsigned t : mesh.triangles())
    label[t] = rootLabel.emplace(uf.find(t), static_cast<unsigned>(rootLabel.size())).first->second;
  if (count) *count = static_cast<unsigned>(rootLabel.size());
  return label;
}

// True when the two per-triangle labellings describe the same partition of the valid triangles.
inline ::testing::AssertionResult samePartition(const IRawMesh& mesh, const std::vector<unsigned>& a,
                                                const std::vector<unsigned>& b) {
  // Both directions are needed. With a = {0, 1} and b = {0, 0}, the map from a to b is consistent
  // although b fuses two pieces; only the map from b to a notices, since b's label 0 would have to
  // mean both 0 and 1. The label values themselves need not agree.
  std::map<unsigned, unsigned> ab, ba;
  for (unsigned t : mesh.triangles()) {
    auto x = ab.emplace(a[t], b[t]).first;
    auto y = ba.emplace(b[t], a[t]).first;
    if (x->second != b[t] || y->second != a[t])
      return ::testing::AssertionFailure() << "triangle " << t << " splits or fuses a piece";
  }
  return ::testing::AssertionSuccess();
}

// ---- snapshots of what a run must not change ----------------------------------------------------

inline bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Texture coordinate ids and values of every corner of a unit, compared bit for bit (NaN included).
struct UVSnapshot {
  bool has = false;
  unsigned slots = 0;
  std::vector<unsigned> ids;
  std::vector<Vec2f> values;

  // Corners are stored in the order of triangles(), three per triangle, so two snapshots compare
  // corner by corner only while the mesh lists the same triangles in the same order. Without
  // coordinates in the unit, or with a unit out of range, the snapshot stays empty with has false.
  static UVSnapshot of(const IRawMesh& mesh, unsigned unit) {
    UVSnapshot s;
    s.has = unit < kNumTextureUnits && mesh.hasTexCoords(unit);
    if (!s.has) return s;
    s.slots = mesh.texCoordSlots(unit);
    for (unsigned t : mesh.triangles())
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned id = mesh.texCoordTriIndices(t, unit)[k];
        s.ids.push_back(id);
        // A corner whose id lies outside the slots has no value to read. It gets (0, 0) as a
        // filler, which keeps ids and values the same length; the id itself still records the
        // difference.
        s.values.push_back(id < s.slots ? mesh.texCoord(id, unit) : Vec2f(0, 0));
      }
    return s;
  }
  // Strict form: slot count and ids must match as well as the values. A run that renumbers the
  // coordinates but leaves each corner's value alone fails here and passes sameValues.
  bool operator==(const UVSnapshot& o) const { return slots == o.slots && ids == o.ids && sameValues(o); }
  // The same coordinate at every corner, whatever the ids.
  bool sameValues(const UVSnapshot& o) const {
    // Comparing the sizes first keeps the loop from indexing past the end of the other snapshot.
    if (has != o.has || values.size() != o.values.size()) return false;
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!sameBits(values[i].x, o.values[i].x) || !sameBits(values[i].y, o.values[i].y)) return false;
    return true;
  }
};

// Records which optional arrays exist, not what they contain.
struct Arrays {
  bool uvTriangles, chartIdx, uvPointFeatures, triangleFeatures, edgeFeatures, pointFeatures;
  bool operator==(const Arrays& o) const {
    return std::tie(uvTriangles, chartIdx, uvPointFeatures, triangleFeatures, edgeFeatures, pointFeatures) ==
           std::tie(o.uvTriangles, o.chartIdx, o.uvPointFeatures, o.triangleFeatures, o.edgeFeatures,
                    o.pointFeatures);
  }
};

inline std::ostream& operator<<(std::ostream& os, const Arrays& a) {
  return os << "{uvTriangles " << a.uvTriangles << ", chartIdx " << a.chartIdx << ", uvPointFeatures "
            << a.uvPointFeatures << ", triangleFeatures " << a.triangleFeatures << ", edgeFeatures "
            << a.edgeFeatures << ", pointFeatures " << a.pointFeatures << "}";
}

inline Arrays arraysOf(const IUVMesh& mesh, unsigned unit) {
  const bool unitOk = unit < kNumTextureUnits;
  // The values fill Arrays by position, so their order must follow the order of its members. The
  // first three questions are about one unit and are asked only when it is in range; the other
  // three concern the whole mesh.
  return {unitOk && mesh.hasUVTriangles(unit),
          unitOk && mesh.hasChartIdxArray(unit),
          unitOk && mesh.hasUVPointFeatures(unit),
          mesh.hasTriangleFeatureArray(),
          mesh.hasEdgeFeatures(),
          mesh.hasPointFeatures()};
}

// ---- meshes and settings ------------------------------------------------------------------------

using orb::test::listMeshes;
using orb::test::loadUVMesh;

inline UnwrapSettings keepUVs() {
  UnwrapSettings s{};
  s.keepExistingUVs = true;
  return s;
}

// ---- a probe in the scaling slot: sees the charts and the unit's arrays during the run ----------

struct ChartView {
  unsigned id;
  std::vector<unsigned> triangles;
  std::set<unsigned> uvPoints;
  bool operator==(const ChartView& o) const {
    return id == o.id && triangles == o.triangles && uvPoints == o.uvPoints;
  }
};

// Filled by ProbeScaling::apply. Each call overwrites the earlier record, so after several calls
// only the last one is left.
struct Capture {
  bool called = false;
  std::vector<ChartView> charts;
  std::vector<unsigned> chartIdx;  // per triangle slot
  unsigned maxChartId = 0;
  bool edgeFeatures = false;
  std::set<unsigned> faceBorderHalfedges;  // half-edges with edge feature 1
  // The edge feature flag and the half-edge set take no part in the comparison, so two captures
  // that differ only there are equal.
  bool operator==(const Capture& o) const {
    return called == o.called && charts == o.charts && chartIdx == o.chartIdx && maxChartId == o.maxChartId;
  }
};

// Takes the place of a scaling strategy but scales nothing. A clone copies the pointer and not the
// Capture, so whatever a clone records during a run is visible through the pointer that the test
// kept.
struct ProbeScaling : ScalingStrategy {
  explicit ProbeScaling(std::shared_ptr<Capture> c) : capture(std::move(c)) {}
  std::shared_ptr<ScalingStrategy> clone() const override { return std::make_shared<ProbeScaling>(*this); }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  bool apply(const ChartList& charts) override {
    capture->called = true;
    capture->charts.clear();
    // A null entry is recorded as a view with kInvalidId instead of being skipped, so positions in
    // the record match positions in the chart list and the later check of id against position
    // reports it.
    for (const auto& c : charts)
      capture->charts.push_back(c ? ChartView{c->id, c->triangles, c->uvPoints}
                                  : ChartView{kInvalidId, {}, {}});
    // Slots that hold no valid triangle keep the filler 0, so an entry of this array means
    // something only for triangles that the mesh lists.
    capture->chartIdx.assign(mesh->triangleSlots(), 0);
    for (unsigned t : mesh->triangles()) capture->chartIdx[t] = mesh->getChartIdx(t, textureUnit);
    capture->maxChartId = mesh->getMaxChartId(textureUnit);
    capture->edgeFeatures = mesh->hasEdgeFeatures();
    capture->faceBorderHalfedges.clear();
    // Half-edges are numbered three per triangle: triangle 2 owns 6, 7 and 8.
    for (unsigned t : mesh->triangles())
      for (unsigned k = 0; k < 3; ++k)
        if (mesh->checkEdgeFeature(3 * t + k, 1)) capture->faceBorderHalfedges.insert(3 * t + k);
    return true;
  }
  std::shared_ptr<Capture> capture;
};

// No UV point belongs to two charts.
inline void expectDisjointUVPoints(const Capture& cap) {
  // emplace keeps the first chart that claimed a UV point, so a second chart with another id shows
  // up as a mismatch against that owner.
  std::map<unsigned, unsigned> owner;
  for (const ChartView& c : cap.charts)
    for (unsigned uv : c.uvPoints) {
      auto it = owner.emplace(uv, c.id).first;
      EXPECT_EQ(it->second, c.id) << "UV point " << uv << " in charts " << it->second << " and " << c.id;
    }
}

// The chart list seen during a run against the mesh and the independent piece count.
// With oracle false only the structure is checked (for UV triangles that the host built, whose UV
// points decide instead of the texture coordinate ids).
inline void expectChartsMatchPieces(const IUVMesh& mesh, unsigned unit, const Capture& cap,
                                    bool oracle = true) {
  // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
  // failure itself.
  ASSERT_TRUE(cap.called);
  unsigned pieces = 0;
  const std::vector<unsigned> label = uvPieces(mesh, unit, &pieces);
  // The count is taken from the chart list itself here, so the size check below holds by
  // construction, while maxChartId is still compared with the number of charts after chart 0.
  if (!oracle) pieces = static_cast<unsigned>(cap.charts.size()) - 1;
  ASSERT_EQ(cap.charts.size(), pieces + 1) << "one chart per UV-connected piece plus chart 0";
  EXPECT_TRUE(cap.charts[0].triangles.empty()) << "chart 0 holds no triangle";
  EXPECT_EQ(cap.maxChartId, pieces);

  // Built from the triangle lists of the charts, independently of the recorded chart index array,
  // so that the two can be held against each other. kInvalidId marks a triangle not yet claimed,
  // which exposes both a triangle in two charts and, after the loop, one in none.
  std::vector<unsigned> inChart(mesh.triangleSlots(), kInvalidId);
  for (std::size_t i = 0; i < cap.charts.size(); ++i) {
    const ChartView& c = cap.charts[i];
    EXPECT_EQ(c.id, i) << "ids follow list order";
    EXPECT_TRUE(std::is_sorted(c.triangles.begin(), c.triangles.end()));
    if (i > 0) {
      EXPECT_FALSE(c.triangles.empty()) << "chart " << i << " is empty";
    }
    for (unsigned t : c.triangles) {
      // Stops at an invalid triangle because its id is used as an index in the next lines.
      ASSERT_TRUE(mesh.isValidTriangle(t));
      EXPECT_EQ(inChart[t], kInvalidId) << "triangle " << t << " in two charts";
      inChart[t] = c.id;
      EXPECT_EQ(cap.chartIdx[t], c.id) << "chart index array disagrees for triangle " << t;
    }
  }
  for (unsigned t : mesh.triangles()) EXPECT_NE(inChart[t], kInvalidId) << "triangle " << t << " in no chart";
  if (oracle) {
    // Piece labels start at 0 and chart ids at 1, so the numbers differ even when all is well;
    // only the grouping is compared.
    EXPECT_TRUE(samePartition(mesh, label, inChart));
  }
  expectDisjointUVPoints(cap);
}

// ---- hostile input ------------------------------------------------------------------------------

inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A mesh built in code: points, triangles (those the platform refuses are dropped), and texture
// coordinates per corner in unit 0 (each distinct value one texture coordinate).
struct Build {
  // Corners in triangles are indices into this list. When uvs is filled it needs one entry per
  // triangle, in the same order, including triangles that may be refused.
  std::vector<Vec3f> points;
  std::vector<Vec3u> triangles;
  std::vector<std::array<Vec2f, 3>> uvs;  // empty: no texture coordinates
  unsigned uvUnit = 0;

  std::shared_ptr<UVMesh> make() const {
    auto mesh = std::make_shared<UVMesh>();
    for (const Vec3f& p : points) mesh->addPoint(p);
    // Holds the result of each addTriangle, kInvalidId included, so that index i still pairs
    // triangle i with uvs[i] after a refusal. Dropping refused entries here would shift the
    // coordinates of all later triangles.
    std::vector<unsigned> added;
    for (const Vec3u& t : triangles) added.push_back(mesh->addTriangle(t.x, t.y, t.z));
    if (!uvs.empty()) {
      mesh->createTexCoords(uvUnit);
      for (std::size_t i = 0; i < added.size(); ++i) {
        if (added[i] == kInvalidId) continue;
        Vec3u ids;
        for (unsigned k = 0; k < 3; ++k) ids[k] = mesh->addTexCoord(uvs[i][k], uvUnit);
        mesh->setTexCoordIndices(added[i], ids, uvUnit, false);
      }
    }
    return mesh;
  }
};

// A strip of n quads (2n triangles) in the plane, texture coordinates shared along the strip.
inline Build strip(unsigned n) {
  // Point 2i lies at (i, 0) and point 2i + 1 at (i, 1). For n = 2 that gives points 0 to 5 and the
  // triangles (0, 2, 3), (0, 3, 1), (2, 4, 5), (2, 5, 3). The uvs stay empty, so make() on its own
  // yields a mesh without texture coordinates; withPointUVs adds them.
  Build b;
  for (unsigned i = 0; i <= n; ++i) {
    b.points.push_back({float(i), 0, 0});
    b.points.push_back({float(i), 1, 0});
  }
  for (unsigned i = 0; i < n; ++i) {
    b.triangles.push_back({2 * i, 2 * i + 2, 2 * i + 3});
    b.triangles.push_back({2 * i, 2 * i + 3, 2 * i + 1});
  }
  return b;
}

// Shared texture coordinates: one per point (x, y), so the whole mesh is one UV piece per
// point-connected component.
inline std::shared_ptr<UVMesh> withPointUVs(std::shared_ptr<UVMesh> mesh, unsigned unit) {
  mesh->createTexCoords(unit);
  // One id per point, used by every corner there, which is what makes uvPieces join all triangles
  // around a point. Points and triangles must exist before the call: a triangle added later gets
  // no ids from it. Dropping z means that points one above the other receive equal coordinates.
  std::map<unsigned, unsigned> ids;
  for (unsigned p : mesh->points())
    ids[p] = mesh->addTexCoord(Vec2f(mesh->point(p).x, mesh->point(p).y), unit);
  for (unsigned t : mesh->triangles()) {
    const Vec3u& tr = mesh->triangle(t);
    mesh->setTexCoordIndices(t, Vec3u(ids[tr.x], ids[tr.y], ids[tr.z]), unit, false);
  }
  return mesh;
}

// The table fills this by position, so the order of the members matters: name, make, unit,
// expected, oracle.
struct HostileCase {
  std::string name;
  std::function<std::shared_ptr<UVMesh>()> make;
  unsigned unit = 0;
  unsigned expected = 0;  // result of the run
  bool oracle = true;     // the charts follow the texture coordinate ids (UV triangles made by the run)
};

// gtest prints a case by its name.
inline void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

// The table stores builders instead of meshes. Each call of make creates a new mesh, so a run that
// changes its mesh cannot influence another run of the same case.
inline std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  cases.push_back({"empty mesh", [] { return std::make_shared<UVMesh>(); }});
  cases.push_back({"points only", [] {
                     Build b = strip(2);
                     b.triangles.clear();
                     return b.make();
                   }});
  cases.push_back({"NaN point coordinates", [] {
                     Build b = strip(3);
                     // The points are spoiled before withPointUVs copies x and y, so the NaN
                     // reaches the texture coordinates too: point 2 gets (NaN, NaN) and point 5
                     // gets (0, NaN).
                     b.points[2] = {kNaN, kNaN, kNaN};
                     b.points[5] = {0, kNaN, 1};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"huge point coordinates", [] {
                     Build b = strip(3);
                     for (Vec3f& p : b.points) p = p * 1e30f;
                     // 3e38 is still finite, just below the float maximum of about 3.4e38, but
                     // squaring even 1e30 in float overflows to infinity, so lengths and areas
                     // computed that way overflow although the input does not.
                     b.points[0] = {-1e30f, 1e30f, 3e38f};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"infinite point coordinates", [] {
                     Build b = strip(2);
                     b.points[1] = {std::numeric_limits<float>::infinity(), 0, 0};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"NaN texture coordinates", [] {
                     auto mesh = withPointUVs(strip(3).make(), 0);
                     // The values are replaced after the corners received their ids. The ids stay
                     // shared, so the expected pieces are those of an unspoiled strip.
                     mesh->setTexCoord(0, Vec2f(kNaN, kNaN), 0);
                     mesh->setTexCoord(3, Vec2f(0.5f, kNaN), 0);
                     return mesh;
                   }});
  cases.push_back({"NaN texture coordinates on separate corners", [] {
                     Build b = strip(2);
                     for (std::size_t i = 0; i < b.triangles.size(); ++i)
                       b.uvs.push_back({Vec2f(kNaN, 0), Vec2f(kNaN, kNaN), Vec2f(1e30f, -1e30f)});
                     return b.make();
                   }});
  cases.push_back({"huge texture coordinates", [] {
                     auto mesh = withPointUVs(strip(3).make(), 0);
                     // Scales the stored values in place, so sharing between corners is kept while
                     // squares of the coordinates overflow in float.
                     for (unsigned id = 0; id < mesh->texCoordSlots(0); ++id)
                       mesh->setTexCoord(id, mesh->texCoord(id, 0) * 1e30f, 0);
                     return mesh;
                   }});
  cases.push_back({"triangle with a repeated point", [] {
                     Build b = strip(2);
                     // The strip has points 0 to 5, so these two triangles sit at its opposite
                     // ends. If the mesh refuses them, make() goes on without them.
                     b.triangles.push_back({0, 0, 1});
                     b.triangles.push_back({4, 5, 5});
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"triangle on one point", [] {
                     Build b = strip(1);
                     b.triangles.push_back({2, 2, 2});
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"collinear triangles", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
                     // The triangles have three different points each but no area, neither in
                     // space nor in their texture coordinates, which are copied from x and y.
                     b.triangles = {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"collinear UVs", [] {
                     Build b = strip(2);
                     for (std::size_t i = 0; i < b.triangles.size(); ++i)
                       b.uvs.push_back({Vec2f(0, 0), Vec2f(1, 1), Vec2f(2, 2)});
                     return b.make();
                   }});
  cases.push_back({"three triangles on one edge", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
                     // All four triangles contain the edge between points 0 and 1, and the last
                     // two use the same three points with opposite winding. Points 0 and 4 differ
                     // only in z, so those two also collapse to a line in UV space.
                     b.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {1, 0, 4}};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"duplicate triangles", [] {
                     Build b = strip(1);
                     // The same corners in the same order are listed three times in all, so each
                     // copy runs along its edges in the same direction as the others.
                     b.triangles.push_back(b.triangles[0]);
                     b.triangles.push_back(b.triangles[0]);
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"bow tie through one point", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
                     // The two triangles share point 0 and no edge. Pieces join through points, so
                     // this is one piece, and the check expects two charts: chart 0 and one with
                     // both triangles.
                     b.triangles = {{0, 1, 2}, {0, 3, 4}};
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"isolated points", [] {
                     Build b = strip(2);
                     // Points 6 and 7 belong to no triangle, yet withPointUVs gives them texture
                     // coordinates, so the unit holds values that no corner uses, one of them with
                     // a NaN.
                     b.points.push_back({5, 5, 5});
                     b.points.push_back({kNaN, 0, 0});
                     return withPointUVs(b.make(), 0);
                   }});
  cases.push_back({"removed triangles and points", [] {
                     auto mesh = withPointUVs(strip(4).make(), 0);
                     // Triangles 0 and 1 are the only ones at point 0, so both go before the point
                     // does. The remaining triangles 2, 3, 4, 6 and 7 still hang together as one
                     // piece.
                     mesh->removeTriangle(0);
                     mesh->removeTriangle(5);
                     mesh->removeTriangle(1);
                     mesh->removePoint(0);
                     return mesh;
                   }});
  cases.push_back({"texture unit 7", [] { return withPointUVs(strip(3).make(), 7); }, 7});
  // Coordinates exist only in unit 0 while the run is asked for unit 7, so the expected pieces
  // follow from shared points alone.
  cases.push_back({"texture unit 7 without coordinates", [] { return withPointUVs(strip(3).make(), 0); }, 7});
  // Unit 8 is the first one rejected; unit 7 above is still expected to succeed.
  cases.push_back({"texture unit 8", [] { return withPointUVs(strip(3).make(), 0); }, 8, UnwrapInvalidInput});
  cases.push_back({"texture unit 0xFFFFFFFF", [] { return withPointUVs(strip(3).make(), 0); }, kInvalidId,
                   UnwrapInvalidInput});
  cases.push_back({"unit without texture coordinates", [] { return withPointUVs(strip(3).make(), 0); }, 2});
  cases.push_back({"triangle without texture coordinate ids", [] {
                     auto mesh = withPointUVs(strip(2).make(), 0);
                     mesh->addTriangle(0, 3, 4);  // added after the coordinates: its ids are none
                     return mesh;
                   }});
  cases.push_back({"faces with coordinates in unit 4", [] {
                     // The face-boundary search of the preparation reads face ids and unit 4.
                     auto mesh = withPointUVs(withPointUVs(strip(4).make(), 0), 4);
                     mesh->createTriangleFaceIdxArray();
                     // Mixes triangles without a face with faces of one or two triangles. Of the
                     // eight triangles, 0, 3 and 6 get none; 1 gets face 0, 2 gets 1, 4 and 5
                     // share 2, and 7 gets 3.
                     for (unsigned t : mesh->triangles())
                       mesh->setTriangleFaceIdx(t, t % 3 == 0 ? kInvalidId : t / 2);
                     mesh->setTexCoord(1, Vec2f(kNaN, 0), 4);
                     return mesh;
                   }});
  cases.push_back({"faces on a non-manifold edge", [] {
                     Build b;
                     b.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}};
                     b.triangles = {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {0, 0, 4}};
                     auto mesh = withPointUVs(withPointUVs(b.make(), 0), 4);
                     mesh->createTriangleFaceIdxArray();
                     // Each triangle becomes its own face, so each edge shared by two triangles
                     // separates two faces, including the edge from 0 to 1 that three of them use.
                     for (unsigned t : mesh->triangles()) mesh->setTriangleFaceIdx(t, t);
                     return mesh;
                   }});
  cases.push_back({"points added after the UV point table", [] {
                     Build b = strip(3);
                     auto mesh = b.make();
                     // The table is created while the mesh has only the points of the strip; the
                     // points and triangles added next come after it, and the texture coordinates
                     // last of all.
                     mesh->createUVPointToPointMap();
                     const unsigned p = mesh->addPoint({9, 9, 0});
                     const unsigned q = mesh->addPoint({9, 8, 0});
                     mesh->addTriangle(0, p, q);
                     mesh->addTriangle(p, 1, q);
                     return withPointUVs(mesh, 0);
                   }});
  cases.push_back({"UV triangles built before more triangles",
                   [] {
                     auto mesh = withPointUVs(strip(3).make(), 0);
                     mesh->createUVTriangles(0, false);
                     const unsigned t = mesh->addTriangle(0, 3, 5);
                     // The new triangle has corners 0, 3, 5 but takes the ids of triangle 0, whose
                     // corners are 0, 2, 3, so its ids do not belong to its points. Together with
                     // the UV triangles created earlier this is why oracle is false for this case.
                     mesh->setTexCoordIndices(t, mesh->texCoordTriIndices(0, 0), 0, false);
                     mesh->removeTriangle(2);
                     return mesh;
                   },
                   0, 0, false});
  // Hand-written OBJ files read through the OBJ helper; one that it refuses becomes an empty mesh.
  for (const char* file : {"partial_uvs.obj", "nan_values.obj", "nonmanifold_fan.obj"}) {
    // The lambda copies the pointer, not the text, which is fine because a string literal lives as
    // long as the program.
    cases.push_back(
        {std::string("file ") + file, [file] {
           RawMesh raw(0);
           std::string err;
           if (!orb::obj::readObj(std::string(ORBUV_TEST_DIR) + "/unwrap/data/" + file, raw, &err))
             return std::make_shared<UVMesh>();
           return std::make_shared<UVMesh>(raw);
         }});
  }
  return cases;
}

// ---- cancellation from the progress callback ----------------------------------------------------

// Strategies that report one step on their reporter and give up with their cancel bit when the
// host's cancel callback says so. The current step's name tells the callback where the run is.
struct Where {
  std::string step;
  // The step at which to cancel, for the callback to compare with step; the strategies below do
  // not read it.
  std::string cancelAt;
};

inline bool stepAndAsk(const std::shared_ptr<Where>& w, const std::string& name,
                       const std::shared_ptr<UnwrapProgressReporter>& r) {
  // The name must be stored before progress is reported, because a callback that runs inside the
  // report looks at it. A false from incProgress means stop, so the result is inverted: true tells
  // the strategy to give up.
  w->step = name;
  UnwrapProgressReporter::setRange(r, 10);
  return !UnwrapProgressReporter::incProgress(r, 1);
}

struct CancelSeg : SegmentationStrategy {
  explicit CancelSeg(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<SegmentationStrategy> clone() const override { return std::make_shared<CancelSeg>(*this); }
  unsigned apply(const std::set<unsigned>&, std::shared_ptr<UnwrapProgressReporter> r) override {
    // Asks before touching the segmentation, so a cancelled step leaves the earlier charts in
    // place. Otherwise the list is cleared first, so that none of them remains beside the new
    // ones.
    if (stepAndAsk(where, "seg", r)) return kCancelled;
    segmentation.clear();
    utils::createCharts(mesh, segmentation, textureUnit);
    return 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelParam : ChartParametrizationStrategy {
  explicit CancelParam(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<CancelParam>(*this);
  }
  // Computes no parametrization and leaves the chart as it is. Overriding one apply hides the base
  // class's other overloads of that name, which the using declaration below brings back.
  unsigned apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "param", r) ? kCancelled : 0;
  }
  using ChartParametrizationStrategy::apply;
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelOverlap : OverlapResolutionStrategy {
  explicit CancelOverlap(std::shared_ptr<Where> w) : where(std::move(w)) {}
  int apply(const ChartList& charts, const std::set<unsigned>&,
            std::shared_ptr<UnwrapProgressReporter> r) override {
    if (stepAndAsk(where, "overlap", r)) return kCancelled;
    // Hands the charts on unchanged as the result. It is set only when the step was not cancelled.
    newCharts = charts;
    return 0;
  }
  // The form for a single chart reports no step and therefore cannot be cancelled.
  int apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter>) override { return 0; }
  void setChartParamStrategy(std::shared_ptr<ChartParametrizationStrategy>) override {}
  std::shared_ptr<OverlapResolutionStrategy> clone() const override {
    return std::make_shared<CancelOverlap>(*this);
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelAlign : ChartAlignmentStrategy {
  explicit CancelAlign(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<ChartAlignmentStrategy> clone() const override {
    return std::make_shared<CancelAlign>(*this);
  }
  void setFixedChartIds(const std::set<unsigned>&) override {}
  void setFixedChartIds(const std::vector<unsigned>&) override {}
  // The axes and the rotation report under separate names, so a test can stop between the two.
  // Neither changes the charts.
  unsigned computePrincipalAxis(ChartList&, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "axes", r) ? kCancelled : 0;
  }
  unsigned rotateCharts(ChartList&, std::shared_ptr<UnwrapProgressReporter> r) override {
    return stepAndAsk(where, "rotate", r) ? kCancelled : 0;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

struct CancelLayout : ChartLayoutStrategy {
  explicit CancelLayout(std::shared_ptr<Where> w) : where(std::move(w)) {}
  std::shared_ptr<ChartLayoutStrategy> clone() const override {
    return std::make_shared<CancelLayout>(*this);
  }
  // Nothing is packed here, so the result resolution is simply the target; the reference stays
  // valid only as long as this strategy lives.
  const std::pair<unsigned, unsigned>& getResultResolution() const override { return targetResolution; }
  unsigned layout(ChartList&, std::shared_ptr<UnwrapProgressReporter> r) override {
    // A cancelled layout answers 0x40, written out here, where the other strategies return
    // kCancelled.
    return stepAndAsk(where, "layout", r) ? 0x40u : 0u;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return 1; }
  std::shared_ptr<Where> where;
};

}  // namespace e2e
