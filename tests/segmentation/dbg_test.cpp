/*
 * Segments each listed mesh, or only the one named in ONE, with the first constructor flag off and
 * on, and prints timing and chart topology without asserting anything.
 */
#include <gtest/gtest.h>
#include "common/HandleShapes.h"
#include "common/TestSupport.h"
#include "common/TopologyChecks.h"
#include "orbuv/segmentation/DiscSegmentation.h"
#include "orbuv/segmentation/Restriction.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/tools/ChartsFromUV.h"
#include "orbuv/mesh/Chart.h"
#include <chrono>
#include <cstdio>
TEST(Dbg, Real) {
  for (auto name : (getenv("ONE") ? std::vector<std::string>{getenv("ONE")} : orb::test::listMeshes())) for (bool cb : {false, true}) {
  // Loading again for each flag value keeps the second run from starting on UVs the first one
  // changed.
  auto mesh = orb::test::loadUVMesh(name);
  if (!mesh) { printf("%s missing\n", name.c_str()); continue; }
  orb::uv::utils::resetUVs(mesh, 0);
  auto s = std::make_shared<orb::uv::DiscSegmentation>(cb, true, 0.1f, 1.0f);
  s->setRestriction(std::make_shared<orb::uv::Restriction>());
  s->setRawMesh(mesh); s->setTextureUnit(0);
  std::set<unsigned> none;
  auto t0 = std::chrono::steady_clock::now();
  unsigned r = s->apply(none, nullptr);
  double sec = std::chrono::duration<double>(std::chrono::steady_clock::now()-t0).count();
  auto& charts = s->getSegmentation();
  int nondisc = 0; long minchi = 99;
  for (size_t i = 1; i < charts.size(); ++i) {
    auto top = orb::test::uvTopology(*mesh, 0, charts[i]->triangles);
    // A disc is one component with Euler characteristic 1; an annulus gives 0, so it is counted
    // and lowers minchi, which stays 99 when all charts are discs.
    if (top.components != 1 || top.euler != 1) { ++nondisc; minchi = std::min(minchi, top.euler); }
  }
  printf("%-28s cb %d: %.2fs result %u charts %zu nondisc %d minchi %ld tris %u\n", name.c_str(), cb, sec, r, charts.size(), nondisc, minchi, mesh->numTriangles());
  }
}
