// Packed layouts of the shared real meshes, checked in pixels by the test's own rasteriser: no two
// charts share a pixel, their gap is at least the padding, and every chart lies inside the texture.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "common/RealMeshes.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/unwrap/UnwrapSettings.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "packing/packing_test_checks.h"

using namespace orb::uv;

namespace {

struct RealCase {
  const char* mesh;
  unsigned side;
  unsigned padding;
  unsigned mode = PackWithRotation | OptimizeScale | AllowResolutionIncrease;
  const char* label = "";
};

class LayouterOnRealMesh : public ::testing::TestWithParam<RealCase> {};

TEST_P(LayouterOnRealMesh, ChartsKeepThePaddingApartInsideTheTexture) {
  const RealCase& c = GetParam();
  if (!orb::test::meshExists(c.mesh)) ORBUV_MESH_MISSING(c.mesh);
  auto mesh = orb::test::loadUVMesh(c.mesh);
  ASSERT_NE(mesh, nullptr);

  // Charts grown and flattened, then packed; no normaliser, so the UVs stay in pixel units.
  UnwrapSettings s{};
  s.segmentationFlags = 4;
  s.parametrizationFlags = 1;
  s.overlapFlags = 1;
  s.layoutSettings.mode = c.mode;
  s.layoutSettings.resolution = {c.side, c.side};
  s.layoutSettings.padding = c.padding;
  auto unwrapper = Unwrapper::createUnwrapper(s, false);
  auto layouter = std::dynamic_pointer_cast<ChartLayouter>(unwrapper->getChartLayouter());
  ASSERT_NE(layouter, nullptr);
  testing::internal::CaptureStdout();
  const unsigned r = unwrapper->apply(mesh, 0, {});
  testing::internal::GetCapturedStdout();
  // Charts without UV area (0x4, 0x8) and a larger texture (0x80) are allowed.
  EXPECT_EQ(r & ~0x8Cu, 0u) << std::hex << r;

  const std::pair<unsigned, unsigned> size = layouter->getResultResolution();
  std::uint64_t outside = 0;
  const packing_check::PixelLayout labels = packing_check::labelPixels(
      *mesh, 0, layouter->getPixelSize(), int(size.first), int(size.second), outside);
  EXPECT_EQ(outside, 0u);
  // The padding the layout was made with (a single coarse pass packs with a reduced one).
  const int padding = int(layouter->getResultPadding());
  EXPECT_GE(packing_check::smallestPixelGap(labels, padding), padding);
  EXPECT_EQ(packing_check::countOverlappingPairs(*mesh, 0), 0u);
}

const RealCase kCases[] = {
    {"spot.obj", 512, 2},
    {"fandisk.obj", 512, 2},
    {"teapot.obj", 512, 3},
    {"suzanne.obj", 256, 1},
    {"cow.obj", 512, 2},
    {"woody.obj", 256, 2},
    {"stanford-bunny.obj", 1024, 2},
    {"cow.obj", 256, 2, PackWithoutRotation | OptimizeScale, "no_rotation"},
    {"teapot.obj", 256, 3, PackWithRotation | OptimizeScale | RotationBias, "bias"},
    {"fandisk.obj", 256, 1, PackWithRotation | OptimizeScale | CoarseRotations, "coarse"},
    {"spot.obj", 1024, 3, PackWithRotation | OptimizeScale | SinglePass, "single_pass"},
    {"cow.obj", 1000, 5, PackWithRotation | OptimizeScale | SinglePass, "single_pass"},
    {"woody.obj", 256, 2, PackWithRotation, "lenient"},
    {"faulty/gazebo.obj", 1024, 2}};

INSTANTIATE_TEST_SUITE_P(SharedMeshes, LayouterOnRealMesh, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RealCase>& info) {
                           std::string s;
                           for (const char* p = info.param.mesh; *p; ++p)
                             s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           if (*info.param.label) s += std::string("_") + info.param.label;
                           return s;
                         });

}  // namespace

namespace {

// The texture coordinates of unit 0 after a run of the default packing with the given thread count.
std::vector<orb::math::Vec2<float>> packedWithThreads(const char* name, unsigned threads) {
  auto mesh = orb::test::loadUVMesh(name);
  if (!mesh) return {};
  UnwrapSettings s{};
  s.segmentationFlags = 4;
  s.parametrizationFlags = 1;
  s.layoutSettings.mode = PackWithRotation | OptimizeScale | RotationBias;
  s.layoutSettings.resolution = {1024, 1024};
  s.layoutSettings.padding = 2;
  auto unwrapper = Unwrapper::createUnwrapper(s, false);
  std::dynamic_pointer_cast<ChartLayouter>(unwrapper->getChartLayouter())->setNumThreads(threads);
  testing::internal::CaptureStdout();
  unwrapper->apply(mesh, 0, {});
  testing::internal::GetCapturedStdout();
  std::vector<orb::math::Vec2<float>> uvs;
  for (unsigned id = 0; id < mesh->texCoordSlots(0); ++id) uvs.push_back(mesh->texCoord(id, 0));
  return uvs;
}

TEST(LayouterOnRealMeshes, SameAtlasWithOneAndEightThreads) {
  for (const char* name : {"cow.obj", "teapot.obj"}) {
    SCOPED_TRACE(name);
    if (!orb::test::meshExists(name)) ORBUV_MESH_MISSING(name);
    const auto one = packedWithThreads(name, 1);
    ASSERT_FALSE(one.empty());
    EXPECT_TRUE(packedWithThreads(name, 8) == one);
  }
}

}  // namespace
