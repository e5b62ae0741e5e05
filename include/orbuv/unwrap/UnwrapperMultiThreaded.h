#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/unwrap/UnwrapSettings.h"
#include "orbuv/unwrap/Unwrapper.h"
#include "polykit/QVXString.h"

namespace orb::uv {

// What a job's callback receives after a common layout. The library creates it zeroed and sets none
// of its fields; they are free for a host's own use.
struct UnwrapResult {
  unsigned char flags = 0;
  unsigned value0 = 0;
  unsigned value1 = 0;
};

// Configuration of the multi-threaded driver for a list of meshes.
struct ORBUV_API MultiMeshConfig {
  MultiMeshConfig();

  int numThreads = 0;             // threads of the driver; 0 or less: one per hardware core
  bool keepOrder = false;         // false: the jobs run largest first (by triangle count)
  bool globalLayouting = false;   // the jobs skip layout and normalisation; one layout of all charts follows
  LayoutSettings layoutSettings;  // layout of the common phase: mode 0x3E, 512 x 512, padding 1
  unsigned normalizeMode = 0;     // NormalizeMode of the common phase's normaliser; 0: none

  // Equal thread count, order and layouting flags and layout fields (maxRotation and scaleRatio
  // within 1e-5); normalizeMode is not compared.
  bool operator==(const MultiMeshConfig& other) const;
  bool operator!=(const MultiMeshConfig& other) const { return !(*this == other); }
  // Orders by (numThreads, keepOrder, globalLayouting, resolution width) only.
  bool operator<(const MultiMeshConfig& other) const;
};

// Runs unwraps on a thread pool, in two ways:
// - a list of jobs, one mesh each, unwrapped in parallel (largest first unless keepOrder), each with
//   its own unwrapper built from the job's settings; optionally followed by one common layout of
//   the charts of all meshes (global layouting);
// - one mesh (the virtual apply of Unwrapper) whose charts are cut out into meshes of their own,
//   unwrapped in parallel with copies of this driver's strategies, merged back, and then laid out
//   and normalised once on the calling thread.
// The calling thread waits, polls progress and cancellation, writes the log lines ("Start
// unwrapping: NAME", "Finished unwrapping: NAME", "Error unwrapping: NAME", "Unwrapping completed",
// "Unwrapping cancelled") and runs the job callbacks; the pool's workers run the jobs. The host's
// step and cancel callbacks may run on worker threads, its update callback only on the calling
// thread. The same jobs give bit-identical results with any number of threads. One driver runs one
// apply at a time.
class ORBUV_API UnwrapperMultiThreaded : public Unwrapper {
 public:
  // One job, filled by the host except for `index`.
  struct UnwrapData {
    std::shared_ptr<IUVMesh> mesh;  // the job's mesh; empty: the job does nothing
    UnwrapSettings settings;        // builds the job's unwrapper (Unwrapper::createUnwrapper)
    QVXString name;                 // shown in the log lines
    // Called on the calling thread when the job is finished: with an empty pointer after its own
    // run, with a zeroed record after a common layout. Never called for a failed job. Must be set:
    // an empty callback throws std::bad_function_call out of apply when it is due.
    std::function<void(std::shared_ptr<UnwrapResult>)> callback;
    unsigned textureUnit = 0;  // the unit to unwrap; 8 or more makes the job's run refuse it (0x200)
    unsigned index = 0;        // written by the driver: the job's position in the (sorted) list
  };
  using JobList = std::vector<std::shared_ptr<UnwrapData>>;

  // The Unwrapper defaults and the MultiMeshConfig defaults.
  UnwrapperMultiThreaded();
  // Clones of the given unwrapper's strategies (as Unwrapper's copy constructor) and the
  // MultiMeshConfig defaults.
  explicit UnwrapperMultiThreaded(const Unwrapper& other);
  ~UnwrapperMultiThreaded() override;

  // The one-mesh form. With fixed chart ids the plain Unwrapper::apply runs on the calling thread.
  // Otherwise the unit is prepared as Unwrapper::apply does, the mesh's charts (from its chart
  // indices, or its triangle groups when it has them) are cut into meshes of their own, each is
  // unwrapped on the pool by a copy of this driver's strategies without layout and normalisation,
  // and the results are merged back; then, with global layouting, the merging strategy runs over the
  // whole mesh (its result is not read); finally, unless the unit has pinned UV points, the charts
  // are rebuilt and laid out once by this driver's layouter and normaliser (a ChartLayouter without
  // a thread count of its own then searches on the driver's threads). The threads are shared out:
  // one pool worker per chart up to numThreads (0 or less: one per core, or inside a job of another
  // driver that job's share), and the parallel steps inside each chart's run get the threads
  // divided by the workers. Returns the OR of the per-chart results and the layout's bits (as
  // Unwrapper::apply maps them); 0x20 alone when cancelled before the merge-back (with the
  // per-chart results after it); 0x40 when the mesh could not be cut into chart meshes or merged
  // back, or the wait for the pool failed (the message "Error waiting for unwrapping thread to
  // complete" on the standard error stream); 0x200 for no mesh or a unit of 8 or more; 0 for a mesh
  // without points or triangles.
  unsigned apply(std::shared_ptr<IUVMesh> mesh, unsigned unit,
                 const std::set<unsigned>& fixedChartIds) override;

  // The job list. Reports range 100 ("Unwrapping..."): with global layouting 90 % to the jobs and
  // 10 % to the common layout. Empty entries and jobs without a mesh are skipped. Jobs are sorted by
  // triangle count, largest first, unless keepOrder (equal counts keep their order); each job's index
  // becomes its position. The pool gets one worker per job up to numThreads (0 or less as for the
  // one-mesh form); the parallel steps inside each job get the threads divided by the workers. A
  // finished job's callback runs and its entry is emptied; a failed job (its unwrap threw: 0x40) gets
  // "Error unwrapping: NAME" on the standard error stream, no callback, and its entry is emptied.
  // With global layouting finished jobs stay in the list until the common phase: their charts are
  // laid out together (the meshes' charts never overlap each other), normalised, and then their
  // callbacks run with a zeroed UnwrapResult. Returns the OR of the job results, with global
  // layouting also the layout's bits mapped as Unwrapper::apply maps them; 0 for a list without
  // triangles; exactly 0x20 when cancelled (no common phase, no further callbacks, the entries not
  // yet handled stay).
  virtual unsigned apply(JobList& jobs);
  virtual void enableGlobalLayouting(bool on);

  void setNumThreads(int n) { numThreads = n; }
  void setKeepOrder(bool on) { keepOrder = on; }
  void setLayoutSettings(const LayoutSettings& settings) { layoutSettings = settings; }
  void setNormalizeMode(unsigned mode) { normalizeMode = mode; }
  int getNumThreads() const { return numThreads; }
  bool getKeepOrder() const { return keepOrder; }
  bool isGlobalLayoutingEnabled() const { return globalLayouting; }
  const LayoutSettings& getLayoutSettings() const { return layoutSettings; }
  unsigned getNormalizeMode() const { return normalizeMode; }

  using Unwrapper::getNumStepsEstimate;
  // The sum over the jobs of this driver's getNumStepsEstimate(job mesh); empty entries and jobs
  // without a mesh count 0.
  std::uint64_t getNumStepsEstimate(const JobList& jobs) const;
  // The sum over the meshes of the estimate of one unwrapper made by createUnwrapper(settings, false).
  static std::uint64_t getNumStepsEstimate(const std::vector<std::shared_ptr<IUVMesh>>& meshes,
                                           const UnwrapSettings& settings);

  using Unwrapper::unwrap;
  // A new driver reporting to the reporter (may be empty), configured from the record, runs the jobs.
  static unsigned unwrap(JobList& jobs, const MultiMeshConfig& config,
                         std::shared_ptr<UnwrapProgressReporter> reporter);
  // One mesh on a new driver with the settings' numThreads (0: one per core), reporting to the
  // reporter (may be empty); optionFlags bit 2 turns on global layouting with the settings' layout
  // record and normalizeMode. Then Unwrapper::unwrap(driver, mesh, unit, settings, fixedChartIds),
  // which runs the one-mesh form.
  static unsigned unwrap(std::shared_ptr<IUVMesh> mesh, unsigned unit, const UnwrapSettings& settings,
                         const std::set<unsigned>& fixedChartIds,
                         std::shared_ptr<UnwrapProgressReporter> reporter);

 protected:
  int numThreads = 0;
  bool keepOrder = false;
  bool globalLayouting = false;
  LayoutSettings layoutSettings;
  unsigned normalizeMode = 0;

 private:
  unsigned runJobs(JobList& jobs, std::shared_ptr<UnwrapProgressReporter> reporter);
  unsigned runGlobalLayout(JobList& jobs, std::shared_ptr<UnwrapProgressReporter> reporter);
};

}  // namespace orb::uv
