// The factory's parametrization step: bit value 1 of the parametrization flags installs a collection
// holding the conformal map; no bit, no strategy; other bits alone an empty collection. Runs of the
// unwrapper flatten the charts and report the bits of the current run only.

#include <gtest/gtest.h>

#include <memory>

#include "common/TestSupport.h"
#include "orbuv/parametrization/ARAPParametrization.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/Unwrapper.h"

using namespace orb::uv;

namespace {

std::shared_ptr<ChartParametrizationStrategyCollection> collectionOf(const Unwrapper& w) {
  return std::dynamic_pointer_cast<ChartParametrizationStrategyCollection>(
      w.getChartParametrizationStrategy());
}

}  // namespace

TEST(UnwrapperFactoryParametrization, FlagsChooseTheMembers) {
  UnwrapSettings s;
  EXPECT_EQ(Unwrapper::createUnwrapper(s, false)->getChartParametrizationStrategy(), nullptr);

  s.parametrizationFlags = 1;
  auto k = collectionOf(*Unwrapper::createUnwrapper(s, false));
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->getStrategies().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<LSCMParametrization>(k->getStrategies()[0]), nullptr);
  EXPECT_EQ(Unwrapper::getNumStepsEstimate(nullptr, s), 3u);

  s.parametrizationFlags = 3;
  s.arapMaxIterations = 17;
  k = collectionOf(*Unwrapper::createUnwrapper(s, false));
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->getStrategies().size(), 2u);
  EXPECT_NE(std::dynamic_pointer_cast<LSCMParametrization>(k->getStrategies()[0]), nullptr);
  auto arap = std::dynamic_pointer_cast<ARAPParametrization>(k->getStrategies()[1]);
  ASSERT_NE(arap, nullptr);
  EXPECT_EQ(arap->getMaximumIterations(), 17u);
  EXPECT_EQ(arap->getConvergenceEpsilon(), 1e-8);
  EXPECT_EQ(Unwrapper::getNumStepsEstimate(nullptr, s), 5u);

  s.parametrizationFlags = 2;
  k = collectionOf(*Unwrapper::createUnwrapper(s, false));
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(k->getStrategies().size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<ARAPParametrization>(k->getStrategies()[0]), nullptr);

  s.parametrizationFlags = 0x100;  // no bit the factory knows: an empty collection
  k = collectionOf(*Unwrapper::createUnwrapper(s, false));
  ASSERT_NE(k, nullptr);
  EXPECT_TRUE(k->getStrategies().empty());
}

// Re-flattening kept UVs through the static unwrap: the charts become similarities of the flat grid,
// and a second run on the same unwrapper after a failing one reports 0 again.
TEST(UnwrapperFactoryParametrization, KeptUVsAreReflattened) {
  orb::test::Grid g = orb::test::makeGrid(6, 4, 0.1f);
  // Distort the layout: the flattening must undo it.
  for (unsigned id = 0; id < g.mesh->texCoordSlots(0); ++id) {
    auto uv = g.mesh->texCoord(id, 0);
    g.mesh->setTexCoord(id, orb::math::Vec2<float>(uv.x * uv.x + 0.3f * uv.y, uv.y), 0);
  }
  auto mesh = orb::test::wrap(g.mesh);
  UnwrapSettings s;
  s.keepExistingUVs = true;
  s.parametrizationFlags = 1;
  auto w = Unwrapper::createUnwrapper(s, false);
  EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, s, {}), UnwrapSuccess);
  // Distances between UV points are 3D distances times one common scale.
  const auto uv = [&](unsigned p) { return g.mesh->texCoord(p, 0); };
  const float scale = (uv(g.point(6, 0)) - uv(g.point(0, 0))).length() / 6.0f;
  for (unsigned j = 0; j <= 4; ++j)
    for (unsigned i = 0; i < 6; ++i)
      EXPECT_NEAR((uv(g.point(i + 1, j)) - uv(g.point(i, j))).length(), scale, 1e-5f * 6.0f) << i << " " << j;

  // A point that is not a number fails the solve; the next clean run reports 0 again.
  const auto saved = g.mesh->point(g.point(2, 2));
  g.mesh->setPoint(g.point(2, 2), orb::math::Vec3<float>(NAN, 0.0f, 0.0f));
  EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, s, {}) & UnwrapSolveFailed, unsigned(UnwrapSolveFailed));
  g.mesh->setPoint(g.point(2, 2), saved);
  EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, s, {}), UnwrapSuccess);
}
