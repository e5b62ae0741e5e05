// Atlas normaliser: the normalise modes, the settings it keeps and the inputs it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "packing/packing_test_meshes.h"

using namespace orb::uv;
using packing_test::makeSquares;
using packing_test::Squares;
using Vec2f = orb::math::Vec2<float>;
using Box = orb::math::BoundingBox<Vec2f>;

namespace {

// Reads the UVs through the triangle corners, so a coordinate slot that no triangle uses cannot
// widen the box.
Box atlasBox(const Squares& s) {
  Box b;
  for (unsigned t : s.mesh->triangles())
    for (unsigned k = 0; k < 3; ++k) b.extend(s.mesh->edgeStartTexCoord(3 * t + k, 0));
  return b;
}

// Snapshot by coordinate id of every slot, used or not, so that comparing two snapshots shows any
// write to the unit.
std::vector<Vec2f> texCoords(const Squares& s) {
  std::vector<Vec2f> out;
  for (unsigned id = 0; id < s.mesh->texCoordSlots(0); ++id) out.push_back(s.mesh->texCoord(id, 0));
  return out;
}

// Two charts spanning (0, 0)-(4, 2) in UV.
Squares atlas() { return makeSquares({{1.0f, {0, 0}, 1.0f}, {1.0f, {2, 0}, 2.0f}}); }

}  // namespace

TEST(UVAtlasNormalizer, Defaults) {
  const UVAtlasNormalizer n;
  EXPECT_EQ(n.getPadding(), 1u);
  EXPECT_EQ(n.getTargetResolution(), std::make_pair(256u, 256u));
  EXPECT_EQ(n.getNormalizeMode(), NormalizeUniform);
}

TEST(UVAtlasNormalizer, Modes) {
  struct Case {
    unsigned mode;
    Box expected;  // of the whole atlas, resolution 256 x 256, padding 1
  };
  // One pixel of padding on a 256-pixel side: the padded square runs from 1/256 to 255/256 on both
  // axes.
  const float m = 1.0f / 256, hi = 1.0f - m;
  // The atlas is 4 wide and 2 high. Uniform takes the factor of the tighter axis, (254/256) / 4,
  // so the height becomes 127/256 and the top lands at 0.5. Stretching one axis only shifts the
  // other, which keeps its size of 2 or 4 and so runs past the unit square.
  const std::vector<Case> cases = {
      {NormalizeUniform, Box({m, m}, {hi, m + (hi - m) / 2})},
      {NormalizeStretchU, Box({m, m}, {hi, m + 2})},
      {NormalizeStretchV, Box({m, m}, {m + 4, hi})},
      {NormalizeStretchUV, Box({m, m}, {hi, hi})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // A fresh atlas per mode, because apply rewrites the coordinates in place.
    Squares s = atlas();
    UVAtlasNormalizer n;
    n.setNormalizeMode(static_cast<NormalizeMode>(c.mode));
    ASSERT_TRUE(n.apply(s.charts));
    const Box b = atlasBox(s);
    EXPECT_NEAR(b.min.x, c.expected.min.x, 1e-6f);
    EXPECT_NEAR(b.min.y, c.expected.min.y, 1e-6f);
    // The upper corner also carries the scaled size, up to about 4 here, hence a wider tolerance
    // than for the lower one.
    EXPECT_NEAR(b.max.x, c.expected.max.x, 1e-5f);
    EXPECT_NEAR(b.max.y, c.expected.max.y, 1e-5f);
  }
}

TEST(UVAtlasNormalizer, CoordinatesSharedByUVPointsMoveOnce) {
  // Charts 1 and 2 use the same coordinate ids and two coordinates of chart 3 belong to two UV
  // points each: every corner still lands where the one normalising map takes it.
  packing_test::Charts s = packing_test::makeSharedCoordinateCharts();
  // Corner UVs per chart, taken before apply overwrites them; chart k is stored at k - 1.
  std::vector<std::vector<Vec2f>> before;
  Box box;
  for (std::size_t k = 1; k <= 3; ++k) {
    before.push_back(packing_test::cornerUVs(*s.mesh, *s.charts[k]));
    for (const Vec2f& p : before.back()) box.extend(p);
  }
  UVAtlasNormalizer n;
  ASSERT_TRUE(n.apply(s.charts));
  const float m = 1.0f / 256;
  // The uniform map's single factor, from the tighter axis. A coordinate mapped once per user
  // instead of once in all would be scaled by f again and miss the expected place.
  const float f = std::min((1.0f - 2 * m) / (box.max.x - box.min.x), (1.0f - 2 * m) / (box.max.y - box.min.y));
  for (std::size_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const std::vector<Vec2f> after = packing_test::cornerUVs(*s.mesh, *s.charts[k]);
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_NEAR(after[i].x, m + (before[k - 1][i].x - box.min.x) * f, 1e-5f);
      EXPECT_NEAR(after[i].y, m + (before[k - 1][i].y - box.min.y) * f, 1e-5f);
    }
  }
}

TEST(UVAtlasNormalizer, RefusedSettingsChangeNothing) {
  struct Case {
    const char* name;
    // A plain number, so that rows can hold 0 and 5, which apply must refuse.
    unsigned mode;
    std::pair<unsigned, unsigned> resolution;
    unsigned padding;
  };
  // Padding counts on both sides: 2 * 128 uses up the width of 256, and 2 * 9 exceeds the height
  // of 16. The zero height row has no padding, so the resolution alone must cause the refusal.
  const std::vector<Case> cases = {
      {"mode 0", 0, {256, 256}, 1},
      {"mode 5", 5, {256, 256}, 1},
      {"zero resolution", NormalizeUniform, {0, 0}, 1},
      {"zero width", NormalizeStretchUV, {0, 256}, 1},
      {"zero height", NormalizeUniform, {256, 0}, 0},
      {"padding of half the width", NormalizeUniform, {256, 1024}, 128},
      {"padding beyond the height", NormalizeStretchV, {1024, 16}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Squares s = atlas();
    const std::vector<Vec2f> before = texCoords(s);
    UVAtlasNormalizer n;
    n.setNormalizeMode(static_cast<NormalizeMode>(c.mode));
    n.setTargetResolution(c.resolution, c.padding);
    EXPECT_EQ(n.getTargetResolution(), c.resolution);  // stored as given
    EXPECT_FALSE(n.apply(s.charts));
    // Exact comparison: a refusal has to come before the first coordinate is written.
    EXPECT_EQ(texCoords(s), before);
  }
  // Default settings, so only the empty chart list can be the reason for the refusal.
  UVAtlasNormalizer n;
  EXPECT_FALSE(n.apply({}));
}

// Every value differs from its default, and width differs from height, so a setting left out or
// swapped would show.
TEST(UVAtlasNormalizer, CloneCopiesEverySetting) {
  UVAtlasNormalizer n;
  n.setNormalizeMode(NormalizeStretchV);
  n.setTargetResolution({512, 128}, 3);
  auto copy = std::dynamic_pointer_cast<UVAtlasNormalizer>(n.clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->getNormalizeMode(), NormalizeStretchV);
  EXPECT_EQ(copy->getTargetResolution(), std::make_pair(512u, 128u));
  EXPECT_EQ(copy->getPadding(), 3u);
}
