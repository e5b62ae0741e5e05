#pragma once

// What the multi-threaded driver tests share: meshes of several separate patches, the settings of a
// full run, jobs that record their callbacks, meshes that throw or wait inside a run, and an
// overlap check across the charts of several meshes (the layout checks of the packing tests on one
// combined atlas).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/MeshBuilders.h"
#include "orbuv/mesh/UVMesh.h"
#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/ChartLayouter.h"
#include "orbuv/unwrap/UnwrapperMultiThreaded.h"
#include "packing/packing_test_checks.h"
#include "tools/ThreadBudget.h"
#include "unwrap/end_to_end_support.h"

namespace drv {

using namespace orb::uv;
using orb::geometry::RawMesh;
using Vec2f = orb::math::Vec2<float>;
using Vec3f = orb::math::Vec3<float>;
using JobPtr = std::shared_ptr<UnwrapperMultiThreaded::UnwrapData>;
using e2e::UVSnapshot;

// k separate patches of nx x ny cells, each bent into a shallow bowl and placed apart, added to m.
inline void addPatches(RawMesh& m, unsigned k, unsigned nx, unsigned ny) {
  for (unsigned p = 0; p < k; ++p)
    orb::test::addGrid(m, nx, ny, [p, nx, ny](unsigned i, unsigned j) {
      const float x = float(i) / float(nx) - 0.5f, y = float(j) / float(ny) - 0.5f;
      // Patches differ in size, so that their charts differ.
      const float s = 1.0f + 0.25f * float(p);
      return Vec3f(s * x + 3.0f * float(p), s * y, 0.3f * s * (x * x + y * y));
    });
}

// A UV mesh of its own holding k patches (kind 3, neighbour information built, no texture coordinates).
template <class Mesh = UVMesh>
std::shared_ptr<Mesh> patchMesh(unsigned k, unsigned nx, unsigned ny) {
  auto mesh = std::make_shared<Mesh>(3);
  addPatches(*mesh->rawMesh(), k, nx, ny);
  mesh->buildNeighborInfo(true, true);
  return mesh;
}

// A full run: the unit reset, each connected part one chart flattened by the conformal map, packed
// with rotations into the unit square and normalised into it.
inline UnwrapSettings packSettings() {
  UnwrapSettings s{};
  s.parametrizationFlags = 1;
  s.layoutSettings.mode = PackWithRotation | NormalizeToUnitSquare | OptimizeScale | AllowResolutionIncrease;
  s.layoutSettings.resolution = {256, 256};
  s.layoutSettings.padding = 2;
  s.normalizeMode = NormalizeUniform;
  return s;
}

// What a job's callback saw, shared with the test.
struct CallbackLog {
  std::mutex mutex;
  std::vector<std::string> names;        // in call order
  std::vector<bool> withResult;          // whether a result record came
  std::vector<std::thread::id> threads;  // the thread of each call
  void add(const std::string& name, bool result) {
    std::lock_guard<std::mutex> lock(mutex);
    names.push_back(name);
    withResult.push_back(result);
    threads.push_back(std::this_thread::get_id());
  }
  unsigned count(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    return unsigned(std::count(names.begin(), names.end(), name));
  }
};

inline JobPtr makeJob(std::shared_ptr<IUVMesh> mesh, const UnwrapSettings& settings, const std::string& name,
                      std::shared_ptr<CallbackLog> log, unsigned unit = 0) {
  auto job = std::make_shared<UnwrapperMultiThreaded::UnwrapData>();
  job->mesh = std::move(mesh);
  job->settings = settings;
  job->name = QVXString(name.c_str());
  job->textureUnit = unit;
  job->callback = [log, name](std::shared_ptr<UnwrapResult> r) {
    if (r) {
      EXPECT_EQ(r->flags, 0u);
      EXPECT_EQ(r->value0, 0u);
      EXPECT_EQ(r->value1, 0u);
    }
    log->add(name, r != nullptr);
  };
  return job;
}

// A UV mesh whose runs throw as soon as they look at their UV triangles.
struct ThrowingMesh : UVMesh {
  using UVMesh::UVMesh;
  bool hasUVTriangles(unsigned unit) const override {
    if (armed) throw std::runtime_error("the mesh refuses");
    return UVMesh::hasUVTriangles(unit);
  }
  bool armed = false;
};

// A gate that runs wait for until the test opens it (or a second passes).
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::atomic<unsigned> waiting{0};
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    cv.wait_for(lock, std::chrono::seconds(5), [this] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    cv.notify_all();
  }
};

// A UV mesh whose runs wait at the gate when they first look at their UV triangles.
struct GatedMesh : UVMesh {
  using UVMesh::UVMesh;
  bool hasUVTriangles(unsigned unit) const override {
    if (gate && !passed.exchange(true)) gate->wait();
    return UVMesh::hasUVTriangles(unit);
  }
  std::shared_ptr<Gate> gate;
  mutable std::atomic<bool> passed{false};
};

// Threads meet here: each waits (up to 2 s) until `need` of them are there at once. met tells whether they
// ever were there at the same time.
struct Rendezvous {
  explicit Rendezvous(unsigned n) : need(n) {}
  void arrive() {
    std::unique_lock<std::mutex> lock(mutex);
    if (++arrived >= need) {
      met = true;
      cv.notify_all();
      return;
    }
    // One that gives up waiting is no longer there.
    if (!cv.wait_for(lock, std::chrono::seconds(2), [this] { return met; })) --arrived;
  }
  bool wasMet() {
    std::lock_guard<std::mutex> lock(mutex);
    return met;
  }
  std::mutex mutex;
  std::condition_variable cv;
  const unsigned need;
  unsigned arrived = 0;
  bool met = false;
};

// A UV mesh whose run meets the others at the rendezvous when it first looks at its UV triangles.
struct MeetingMesh : UVMesh {
  using UVMesh::UVMesh;
  bool hasUVTriangles(unsigned unit) const override {
    if (rendezvous && !passed.exchange(true)) rendezvous->arrive();
    return UVMesh::hasUVTriangles(unit);
  }
  std::shared_ptr<Rendezvous> rendezvous;
  mutable std::atomic<bool> passed{false};
};

// A UV mesh that records the thread budget of the run that first looks at its UV triangles.
struct BudgetMesh : UVMesh {
  using UVMesh::UVMesh;
  bool hasUVTriangles(unsigned unit) const override {
    if (!looked.exchange(true)) budget = orb::uv::detail::threadBudget();
    return UVMesh::hasUVTriangles(unit);
  }
  mutable std::atomic<bool> looked{false};
  mutable std::atomic<unsigned> budget{0};
};

// One atlas of the unit's triangles of all meshes: chart index = the chart's number over all meshes,
// so that the layout checks see charts of different meshes as different charts.
inline std::shared_ptr<RawMesh> combinedAtlas(const std::vector<std::shared_ptr<IUVMesh>>& meshes,
                                              unsigned unit) {
  auto out = std::make_shared<RawMesh>(3);
  out->createTexCoords(unit);
  out->createChartIdxArray(unit);
  unsigned chartBase = 0;
  for (const auto& m : meshes) {
    unsigned maxChart = 0;
    for (unsigned t : m->triangles()) {
      orb::math::Vec3<unsigned> points, tex;
      for (unsigned k = 0; k < 3; ++k) {
        points[k] = out->addPoint(m->point(m->triangle(t)[k]));
        const unsigned id = m->edgeStartTexCoordId(3 * t + k, unit);
        tex[k] =
            out->addTexCoord(m->isValidTexCoord(id, unit) ? m->texCoord(id, unit) : Vec2f(NAN, NAN), unit);
      }
      const unsigned nt = out->addTriangle(points);
      if (nt == orb::geometry::kInvalidId) continue;
      out->setTexCoordIndices(nt, tex, unit);
      const unsigned c = m->hasChartIdxArray(unit) ? m->getChartIdx(t, unit) : 0;
      out->setChartIdx(nt, unit, chartBase + c);
      maxChart = std::max(maxChart, c);
    }
    chartBase += maxChart + 1;
  }
  return out;
}

}  // namespace drv
