// The strategy collection: members run in order on the same chart, their results are ORed, a copy
// holds clones, and cancellation of one member does not keep the next from running.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/parametrization/ChartParametrizationStrategyCollection.h"
#include "orbuv/parametrization/LSCMParametrization.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "parametrization/param_test_meshes.h"

using orb::uv::Chart;
using orb::uv::ChartParametrizationStrategy;
using orb::uv::ChartParametrizationStrategyCollection;
using orb::uv::IUVMesh;
using orb::uv::LSCMParametrization;
using orb::uv::UnwrapProgressReporter;

namespace {

// A member that records what it was given and returns a fixed result; it checks the cancel state
// of its reporter like a real strategy does.
class Recorder : public ChartParametrizationStrategy {
 public:
  Recorder(std::vector<std::string>* log, std::string name, unsigned result, std::uint64_t steps)
      : log(log), name(std::move(name)), result(result), steps(steps) {}
  Recorder(const Recorder& o)
      : ChartParametrizationStrategy(o), log(o.log), name(o.name + "'"), result(o.result), steps(o.steps) {}
  std::shared_ptr<ChartParametrizationStrategy> clone() const override {
    return std::make_shared<Recorder>(*this);
  }
  using ChartParametrizationStrategy::apply;
  unsigned apply(std::shared_ptr<Chart>, std::shared_ptr<UnwrapProgressReporter> reporter) override {
    log->push_back(name + (reporter ? " reporter" : " none"));
    UnwrapProgressReporter::setRange(reporter, 1);
    if (!UnwrapProgressReporter::incProgress(reporter, 1)) return kCancelled;
    return result;
  }
  std::uint64_t getNumStepsEstimate(std::shared_ptr<IUVMesh>) override { return steps; }
  std::vector<std::string>* log;
  std::string name;
  unsigned result;
  std::uint64_t steps;
};

}  // namespace

TEST(Collection, EmptyEstimatesZeroAndReturnsZero) {
  ChartParametrizationStrategyCollection empty;
  EXPECT_EQ(empty.getNumStepsEstimate(nullptr), 0u);
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  bool asked = false;
  reporter->cancelCallback = [&] { return asked = true; };
  EXPECT_EQ(empty.apply(std::shared_ptr<Chart>(), reporter), 0u);
  EXPECT_FALSE(asked);
  EXPECT_EQ(reporter->currentRange(), 0xFFFFFFFFu);
}

TEST(Collection, MembersRunInOrderAndResultsAreOred) {
  std::vector<std::string> log;
  ChartParametrizationStrategyCollection k;
  k.appendStrategy(std::make_shared<Recorder>(&log, "a", 0x1, 3));
  k.appendStrategy(nullptr);
  k.appendStrategy(std::make_shared<Recorder>(&log, "b", 0x8, 2));
  EXPECT_EQ(k.getStrategies().size(), 2u);
  EXPECT_EQ(k.getNumStepsEstimate(nullptr), 5u);
  EXPECT_EQ(k.apply(std::shared_ptr<Chart>(), std::make_shared<UnwrapProgressReporter>()), 0x9u);
  EXPECT_EQ(log, (std::vector<std::string>{"a reporter", "b reporter"}));
}

// A cancelled member still lets the next one run; the next sees the same cancellation and the
// results are ORed.
TEST(Collection, CancelledMemberStillLetsTheNextRun) {
  std::vector<std::string> log;
  ChartParametrizationStrategyCollection k;
  k.appendStrategy(std::make_shared<Recorder>(&log, "a", 0x0, 1));
  k.appendStrategy(std::make_shared<Recorder>(&log, "b", 0x8, 1));
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  reporter->cancelCallback = [] { return true; };
  EXPECT_EQ(k.apply(std::shared_ptr<Chart>(), reporter), ChartParametrizationStrategy::kCancelled);
  EXPECT_EQ(log.size(), 2u);
}

// A copy holds clones; appendStrategy shares the caller's object; the mesh and unit setters reach
// every member.
TEST(Collection, CopyHoldsClonesAndSettersReachMembers) {
  auto lscm = std::make_shared<LSCMParametrization>();
  ChartParametrizationStrategyCollection k;
  k.appendStrategy(lscm);
  EXPECT_EQ(k.getStrategies()[0], lscm);
  auto copy = std::static_pointer_cast<ChartParametrizationStrategyCollection>(k.clone());
  ASSERT_EQ(copy->getStrategies().size(), 1u);
  EXPECT_NE(copy->getStrategies()[0], lscm);
  lscm->setPinAtOriginalPosition(true);
  EXPECT_FALSE(
      std::static_pointer_cast<LSCMParametrization>(copy->getStrategies()[0])->getPinAtOriginalPosition());

  auto raw = paramtest::jitteredPlane(3, 0.0f);
  auto mesh = orb::test::wrap(raw);
  mesh->createUVTriangles(0, false);
  k.setRawMesh(mesh);
  k.setTextureUnit(0);
  EXPECT_EQ(lscm->getRawMesh(), mesh);
  EXPECT_EQ(lscm->getTextureUnit(), 0u);
  EXPECT_EQ(copy->getRawMesh(), nullptr);
  EXPECT_EQ(copy->getStrategies()[0]->getTextureUnit(), orb::uv::kInvalidId);
  // The copy of a collection with a mesh keeps neither mesh nor unit.
  auto second = k.clone();
  EXPECT_EQ(second->getRawMesh(), nullptr);
  EXPECT_EQ(second->getTextureUnit(), orb::uv::kInvalidId);
}

// A collection of the conformal map flattens a chart like the map alone.
TEST(Collection, ConformalMemberFlattensTheChart) {
  auto raw = paramtest::jitteredPlane(10, 0.2f);
  paramtest::OneChart c = paramtest::oneChart(raw);
  ChartParametrizationStrategyCollection k;
  k.appendStrategy(std::make_shared<LSCMParametrization>());
  k.setRawMesh(c.mesh);
  k.setTextureUnit(0);
  EXPECT_EQ(k.getNumStepsEstimate(c.mesh), 3u);
  EXPECT_EQ(k.apply(c.chart, nullptr), 0u);
  EXPECT_LE(paramtest::chartSimilarityDeviation(
                *c.mesh, *c.chart, 0,
                [&](unsigned p) { return paramtest::Vec2d(raw->point(p).x, raw->point(p).y); }),
            1e-5);
}
