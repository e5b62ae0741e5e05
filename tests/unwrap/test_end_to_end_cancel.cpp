// Cancellation from the progress callback at each step of a run, and progress reporters that outlive
// their run.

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
#include "obj/ObjIO.h"
#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartMeshes.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "unwrap/end_to_end_support.h"

// The oracle, snapshots, probes and meshes of end_to_end_support.h, and orb::uv.
using namespace e2e;

namespace {

TEST(EndToEndCancel, CancelFromTheCallbackAtEachStepRestoresTheMesh) {
  auto pristine = loadUVMesh("spot.obj");
  if (!pristine) ORBUV_MESH_MISSING("spot.obj");
  const UVSnapshot uvBefore = UVSnapshot::of(*pristine, 0);
  for (const std::string step : {"seg", "param", "axes", "overlap", "rotate", "layout"}) {
    SCOPED_TRACE(step);
    auto mesh = loadUVMesh("spot.obj");
    auto where = std::make_shared<Where>();
    where->cancelAt = step;
    auto reporter = std::make_shared<UnwrapProgressReporter>();
    reporter->cancelCallback = [where] { return where->step == where->cancelAt; };
    auto w = std::make_shared<Unwrapper>();
    w->setSegmentationStrategy(std::make_shared<CancelSeg>(where));
    w->setChartParametrizationStrategy(std::make_shared<CancelParam>(where));
    w->setOverlapResolutionStrategy(std::make_shared<CancelOverlap>(where));
    w->setChartAlignmentStrategy(std::make_shared<CancelAlign>(where));
    w->setChartLayouter(std::make_shared<CancelLayout>(where));
    w->setProgressReporter(reporter);
    EXPECT_EQ(Unwrapper::unwrap(w, mesh, 0, keepUVs(), {}), unsigned(UnwrapCancelled));
    EXPECT_EQ(where->step, step) << "the run went on after the cancellation";
    EXPECT_EQ(arraysOf(*mesh, 0), (Arrays{false, false, false, false, false, false}));
    EXPECT_TRUE(UVSnapshot::of(*mesh, 0) == uvBefore);

    // The same unwrapper runs to the end once the host stops cancelling.
    where->cancelAt = "none";
    EXPECT_EQ(w->apply(mesh, 0, {}), 0u);
    EXPECT_EQ(where->step, "layout");
    EXPECT_EQ(arraysOf(*mesh, 0), (Arrays{false, false, false, false, false, false}));
  }
}

// A cancel callback that always answers yes does not disturb a run without strategies: nothing
// in it asks.
TEST(EndToEndCancel, NoStrategyAsksForCancellation) {
  auto mesh = loadUVMesh("faulty/cube.obj");
  if (!mesh) ORBUV_MESH_MISSING("faulty/cube.obj");
  auto reporter = std::make_shared<UnwrapProgressReporter>();
  int asked = 0;
  reporter->cancelCallback = [&] {
    ++asked;
    return true;
  };
  EXPECT_EQ(Unwrapper::unwrap(mesh, 0, keepUVs(), {}, reporter), 0u);
  EXPECT_EQ(asked, 0);
}

}  // namespace

namespace {

// A strategy may keep the reporter of its step beyond the run; once the host has dropped the
// reporter of the run, the kept child reports to nobody and never asks a reporter that is gone.
TEST(EndToEndProgress, ChildOutlivingItsParentReportsToNobody) {
  auto root = std::make_shared<UnwrapProgressReporter>();
  bool cancel = true;
  root->cancelCallback = [&] { return cancel; };
  root->setRange(100);
  auto child = UnwrapProgressReporter::createChildProgressReporter(root, 0.5, false);
  auto grandchild = UnwrapProgressReporter::createChildProgressReporter(child, 0.5, false);
  UnwrapProgressReporter::setRange(child, 10);
  EXPECT_FALSE(UnwrapProgressReporter::incProgress(child, 5)) << "the live root cancels";
  EXPECT_EQ(root->currentStep(), 25u);

  root.reset();
  UnwrapProgressReporter::setRange(grandchild, 4);
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(grandchild, 4));
  EXPECT_TRUE(UnwrapProgressReporter::incProgress(child, 5));
  EXPECT_EQ(child->currentStep(), 10u);
  UnwrapProgressReporter::updateStep(child);
  UnwrapProgressReporter::endProgress(child);
}

}  // namespace
