// Packing passes and the fill-ratio search of a layout run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <set>

#include "orbuv/mesh/IUVMesh.h"
#include "orbuv/tools/ChartMeasures.h"
#include "orbuv/unwrap/UnwrapProgressReporter.h"
#include "packing/ChartLayouterRun.h"
#include "polykit/Log.h"
#include "polykit/QVXString.h"

namespace orb::uv {

namespace {

using Vec2f = orb::math::Vec2<float>;
using Vec2d = orb::math::Vec2<double>;
using Reporter = std::shared_ptr<UnwrapProgressReporter>;

// This counts the first pass too, so a search makes at most 14 further tries before it settles for
// an earlier fit or a larger texture.
constexpr unsigned kMaxPasses = 15;
// The search may double the texture area this many times in one run ...
constexpr unsigned kMaxEnlargements = 8;  // and never beyond the layouter's texture limits

// Ends the report and passes the result on.
int endWith(const Reporter& reporter, int result) {
  UnwrapProgressReporter::endProgress(reporter);
  return result;
}

}  // namespace

// Raises the horizon at once, because the next chart's search reads it, but only queues the UV
// move. Whoever commits must see that moveCharts runs before the pass returns.
void ChartLayouter::Run::commitPlacement(std::size_t index, const detail::Placement& p, detail::Horizon& h,
                                         std::vector<std::pair<std::size_t, detail::Placement>>& moves) {
  detail::updateHorizon(*charts[index], p, h);
  moves.emplace_back(index, p);
}

// Maps the chart's current UVs: rotation first, then the padding inset, then the whole-pixel
// offset. The steps are relative, so a second call without restoreUVs in between would move the
// chart twice. With p.x = 10, a shift of -3 and a pixel size of 0.01, dx is 0.07.
void ChartLayouter::Run::moveChart(std::size_t index, const detail::Placement& p) {
  Chart& chart = *charts[index];
  const auto T = createRotationTrafo(unsigned(p.r), chart);
  const double s = L.m_pixelSize;
  const float pad = static_cast<float>(double(padding) * s);
  // The shift belongs to one rotation's raster, so it has to be looked up with the same p.r that
  // the placement chose.
  const int shift = shifts[index][std::size_t(p.r)];
  const float dx = static_cast<float>(double(std::int64_t(p.x) + shift) * s);
  const float dy = static_cast<float>(double(p.y) * s);
  mapUVs(chart, [&](unsigned, const Vec2f& old) {
    Vec2d q(old.x, old.y);
    T->apply(q);
    Vec2f v(static_cast<float>(q.x), static_cast<float>(q.y));
    v.x = v.x + pad;
    v.y = v.y + pad;
    v.x = v.x + dx;
    v.y = v.y + dy;
    return v;
  });
}

// Running the moves in parallel relies on each chart being queued at most once, which
// buildChartOrder ensures by dropping repeated charts. The list is emptied at the end, so a second
// call moves nothing.
void ChartLayouter::Run::moveCharts(std::vector<std::pair<std::size_t, detail::Placement>>& moves) {
  auto move = [&](std::size_t k) { moveChart(moves[k].first, moves[k].second); };
  if (parallelUVs && team)
    team->run(moves.size(), move);
  else
    for (std::size_t k = 0; k < moves.size(); ++k) move(k);
  moves.clear();
}

// Undoes the moves of the previous pass. The parallel branch addresses the backup by position in
// charts, so the backup and the list must keep the same order and length.
void ChartLayouter::Run::restoreUVs() {
  if (parallelUVs && team)
    team->run(charts.size(), [this](std::size_t i) { L.m_uvBackup->restoreChart(i); });
  else
    L.m_uvBackup->restore();
}

// Sums (overflow, free) over all atlases. Overflow is zero or negative and free is zero or
// positive; they stay separate so that room in one atlas cannot hide an overflow in another.
std::pair<std::int64_t, std::int64_t> ChartLayouter::Run::measureSlack(
    const detail::AtlasHorizons& horizons) const {
  std::pair<std::int64_t, std::int64_t> sum{0, 0};
  const detail::PackingArea a = area();
  for (const auto& entry : horizons.used) {
    const auto s = detail::measureAtlasSlack(entry.second, a);
    sum.first += s.first;
    sum.second += s.second;
  }
  // Every atlas without a horizon is wholly free.
  const std::int64_t empty = std::int64_t(horizons.count - horizons.used.size());
  // An empty horizon measures W x H free cells, so with 4 atlases of which 1 is used, this adds
  // three whole atlases.
  if (empty > 0) sum.second += empty * detail::measureAtlasSlack(detail::Horizon(), a).second;
  return sum;
}

// Keeps the current aspect ratio while aiming at the given area. For 1024 x 512 and 1048576 texels
// the aspect is 2, the height is ceil(724.08) = 725 and the width 1450. Both sides are clamped
// before the conversion, since a float outside the unsigned range has no defined result, and
// neither side drops below 1.
std::pair<unsigned, unsigned> ChartLayouter::Run::resolutionFromArea(std::uint64_t texels) const {
  const float aspect = float(resolution.first) / float(resolution.second);
  const float height = std::ceil(std::sqrt(float(texels) / aspect));
  const float maxSide = 4294967040.0f;  // the largest float below 2^32
  const unsigned h = static_cast<unsigned>(std::min(height, maxSide));
  const unsigned w = static_cast<unsigned>(std::min(float(h) * aspect, maxSide));
  return {std::max(w, 1u), std::max(h, 1u)};
}


// Makes one complete pass at the current fill ratio and resolution. The four extra progress steps
// are the two before placement and the two after it; the others are one per placed chart.
int ChartLayouter::Run::packCharts(detail::AtlasHorizons& horizons, bool strict, Reporter reporter) {
  UnwrapProgressReporter::setRange(
      reporter, static_cast<unsigned>(std::min<std::size_t>(charts.size() + 4, 0xFFFFFFF0u)));
  UnwrapProgressReporter::beginProgress(reporter, "Pack charts");
  if (!prepareCharts()) return endWith(reporter, kPassPrepareFailed);
  if (!UnwrapProgressReporter::incProgress(reporter, 1)) return endWith(reporter, kPassCancelled);
  const std::vector<std::vector<std::size_t>> order = detail::buildChartOrder(charts);
  if (!UnwrapProgressReporter::incProgress(reporter, 1)) return endWith(reporter, kPassCancelled);

  const unsigned atlases = std::max(1u, L.numAtlases);
  horizons.reset(atlases);
  const detail::PackingArea a = area();
  const double s = L.m_pixelSize;
  // The charts' UVs move once the pass has placed them (or stops): a placement reads only rasters
  // and horizons, so the moves can run together.
  std::vector<std::pair<std::size_t, detail::Placement>> moves;
  // Every exit from here on goes through this, so charts already committed get their UVs moved
  // even when the pass is cancelled or fails. The caller therefore has to restore the UVs before
  // another pass.
  auto finish = [&](int result) {
    moveCharts(moves);
    return endWith(reporter, result);
  };

  // Fixed charts raise the horizon of their atlas where they lie.
  for (std::size_t i = 0; i < charts.size(); ++i) {
    const auto& chart = charts[i];
    if (!chart || !chart->fixed || !chart->mesh || chart->textureUnit >= kNumTextureUnits) continue;
    const utils::UVBox2f box = chartBox(*chart, orb::geometry::BitField());
    chart->width = box.max.x - box.min.x;
    chart->height = box.max.y - box.min.y;
    if (chart->atlasIndex >= atlases) {
      orb::geometry::log::printMsg(
          std::cerr, QVXString("Fixed chart %1 lies in atlas %2 of %3 atlases; it is left out of the layout.")
                         .arg(chart->id)
                         .arg(chart->atlasIndex)
                         .arg(atlases));
      continue;
    }
    // The raster must exist before the horizon is raised, and only rotation 0 is needed, because a
    // fixed chart stays where it is.
    rasterizeChart(i, 0, s, nullptr, false);
    detail::raiseHorizonByFixedChart(*chart, horizons.at(chart->atlasIndex));
  }

  if (atlases == 1) {
    detail::Horizon& h = horizons.at(0);
    // With a single atlas a group only affects the order; its charts are placed one by one.
    for (const auto& group : order) {
      for (std::size_t i : group) {
        Chart& chart = *charts[i];
        const detail::Placement p = detail::findBestPlacement(chart, h, a, strict, team.get());
        // findBestPlacement falls back to a lenient placement when no strict one fits and does not
        // report it, so the overflow has to be measured here.
        if (strict && detail::placementOverflow(chart, p, a) > 0)
          return finish(kPassChartDoesNotFit);
        commitPlacement(i, p, h, moves);
        chart.atlasIndex = 0;
        if (!UnwrapProgressReporter::incProgress(reporter, 1)) return finish(kPassCancelled);
      }
    }
  } else {
    // Every atlas starts with the whole atlas free (fixed charts included). The free list holds the
    // used atlases and the first unused one: every unused atlas would be tried with the same empty
    // horizon and the same outcome, and the first of them wins ties.
    const std::int64_t wholeAtlas = detail::measureAtlasSlack(detail::Horizon(), a).second;
    // Ordered by free cells, then by atlas number, so the fullest atlases are tried first and
    // emptier ones are kept for later groups.
    std::set<std::pair<std::int64_t, unsigned>> freeList;
    for (const auto& entry : horizons.used) freeList.insert({wholeAtlas, entry.first});
    if (horizons.firstUnused() < atlases) freeList.insert({wholeAtlas, horizons.firstUnused()});
    std::vector<detail::Placement> trial, chosenPlacements;
    for (const auto& group : order) {
      bool taken = false;
      unsigned chosen = 0;
      std::int64_t bestSum = INT64_MAX;
      for (const auto& entry : freeList) {
        const auto known = horizons.used.find(entry.second);
        // The trial works on a copy, because a group that fails halfway must leave the atlas's
        // horizon untouched.
        detail::Horizon copy = known == horizons.used.end() ? detail::Horizon() : known->second;
        trial.clear();
        std::int64_t sum = 0;
        bool complete = true;
        for (std::size_t i : group) {
          const Chart& chart = *charts[i];
          const detail::Placement p = detail::findBestPlacement(chart, copy, a, strict, team.get());
          const std::int64_t over = detail::placementOverflow(chart, p, a);
          trial.push_back(p);
          // The trial horizon rises with every chart, fitting or not, as the commit below will.
          detail::updateHorizon(chart, p, copy);
          sum += over;
          // A group is never split between atlases, so one chart that does not fit rules out this
          // atlas for the whole group.
          if (strict && over > 0) {
            complete = false;
            break;
          }
        }
        if (complete && sum == 0) {
          chosen = entry.second;
          chosenPlacements = trial;
          taken = true;
          break;
        }
        // Only reached with an overflow in lenient mode, as a strict trial is incomplete by then.
        // The atlas with the smallest summed overflow is kept, and on a tie the one tried earlier.
        if (complete && sum < bestSum) {
          bestSum = sum;
          chosen = entry.second;
          chosenPlacements = trial;
        }
      }
      if (!taken && (strict || bestSum == INT64_MAX)) return finish(kPassChartDoesNotFit);
      const bool wasUnused = !horizons.used.count(chosen);
      detail::Horizon& target = horizons.at(chosen);
      // Replays the trial's placements without searching again. They remain valid because the
      // target horizon is the same one the trial copied.
      for (std::size_t k = 0; k < group.size(); ++k) {
        commitPlacement(group[k], chosenPlacements[k], target, moves);
        charts[group[k]]->atlasIndex = chosen;
        if (!UnwrapProgressReporter::incProgress(reporter, 1)) return finish(kPassCancelled);
      }
      // The entry's key holds the free count from when it was inserted, so it is found by atlas
      // number. It must be erased and inserted anew, as a set element cannot change its key in
      // place.
      for (auto it = freeList.begin(); it != freeList.end(); ++it) {
        if (it->second != chosen) continue;
        freeList.erase(it);
        break;
      }
      freeList.insert({detail::measureAtlasSlack(target, a).second, chosen});
      // Once the first unused atlas has been taken, the next one has to join the list, or later
      // groups could never open it.
      if (wasUnused && horizons.firstUnused() < atlases) freeList.insert({wholeAtlas, horizons.firstUnused()});
    }
  }
  if (!UnwrapProgressReporter::incProgress(reporter, 1)) return finish(kPassCancelled);
  if (!UnwrapProgressReporter::incProgress(reporter, 1)) return finish(kPassCancelled);
  return finish(kPassOk);
}

// Bisects the fill ratio between lo0 and hi0: a pass that fits raises the lower bound, one that
// fails lowers the upper bound. If no usable ratio turns up, the texture may be enlarged and the
// search repeated. Without OptimizeScale a single lenient pass is made, and overflow is accepted.
int ChartLayouter::Run::optimizeScale(double lo0, double hi0, Reporter reporter) {
  for (;;) {
    double lo = lo0, hi = hi0;
    UnwrapProgressReporter::setRange(reporter, 100);
    UnwrapProgressReporter::beginProgress(reporter, "Pack charts");
    const bool optimize = mode(OptimizeScale);
    // Share of the progress given to the first pass. When optimizing, 0.9 is left over and each
    // later pass gets 0.9 / 15 = 0.06.
    const double d = optimize ? 0.1 : 1.0;
    restoreUVs();
    detail::AtlasHorizons horizons;
    int e = packCharts(horizons, optimize,
                       UnwrapProgressReporter::createChildProgressReporter(reporter, d, false));
    if (e == kPassCancelled || e == kPassPrepareFailed) return endWith(reporter, e);
    if (!optimize) return endWith(reporter, kPassOk);

    std::pair<std::int64_t, std::int64_t> slack = measureSlack(horizons);
    // Wide arithmetic: many atlases and a wide padding must not wrap the threshold around.
    using Wide = __int128;
    // Free cells that may remain before a layout counts as full. For a 1024 x 1024 texture, one
    // atlas and a padding of 2 this is 2048 x 1 x 2 = 4096 cells.
    const Wide wideThreshold = (Wide(resolution.first) + resolution.second) * Wide(std::max(1u, L.numAtlases)) *
                               Wide(padding);
    const std::int64_t threshold = wideThreshold > Wide(INT64_MAX) ? INT64_MAX : std::int64_t(wideThreshold);
    unsigned pass = 1;
    double best = 0.0;
    bool failed = false;
    for (;;) {
      // Tested before the free count, because a pass that stopped early leaves partly filled
      // horizons whose large free count says nothing about the ratio.
      failed = e == kPassChartDoesNotFit || slack.first < 0;
      if (!failed && (slack.second <= threshold || hi - lo <= double(0.01f)))
        return endWith(reporter, kPassOk);
      if (pass >= kMaxPasses) break;
      // With bounds 0.5 and 0.9, a failure at 0.7 makes the next try 0.6; if that fits, 0.65
      // follows.
      if (failed) {
        hi = L.m_fillRatio;
        // The lower bound itself failed, so the interval is empty and is reopened just below it:
        // with both bounds at 0.5, lo becomes 0.499 and the next ratio 0.4995.
        if (lo >= hi) {
          lo -= 0.001;
          if (lo < 0.0) return endWith(reporter, kPassPrepareFailed);
        }
      } else {
        lo = L.m_fillRatio;
      }
      L.m_fillRatio = (lo + hi) / 2.0;
      restoreUVs();
      e = packCharts(
          horizons, true,
          UnwrapProgressReporter::createChildProgressReporter(reporter, (1.0 - d) / kMaxPasses, false));
      if (e == kPassCancelled || e == kPassPrepareFailed) return endWith(reporter, e);
      slack = measureSlack(horizons);
      if (e == kPassOk && slack.first == 0) best = L.m_fillRatio;
      ++pass;
    }

    if (!failed) return endWith(reporter, kPassOk);
    // The last pass failed and its UVs are unusable, so the layout is packed again at the
    // remembered ratio that did fit.
    if (best > 0.0) {
      restoreUVs();
      L.m_fillRatio = best;
      packCharts(horizons, true, nullptr);
      return endWith(reporter, kPassOk);
    }
    // Widened to 64 bits before multiplying, so large sides cannot wrap and slip past the limits
    // below.
    const std::uint64_t texels = std::uint64_t(resolution.first) * resolution.second;
    const std::pair<unsigned, unsigned> grown = resolutionFromArea(2 * texels);
    const bool mayGrow = mode(AllowResolutionIncrease) && enlargements < kMaxEnlargements &&
                         2 * texels <= kMaxTexels && grown.first <= kMaxTextureSide &&
                         grown.second <= kMaxTextureSide;
    if (!mayGrow) {
      orb::geometry::log::printMsg(
          std::cerr,
          QVXString("Layouting was aborted after %1 iterations, because %2 charts could not be packed in "
                    "texture of size (%3, %4). Increasing the texture size may resolve this problem.")
              .arg(pass)
              .arg(static_cast<unsigned long long>(charts.size()))
              .arg(resolution.first)
              .arg(resolution.second));
      return endWith(reporter, kPassPrepareFailed);
    }
    orb::geometry::log::printMsg(std::cout, QVXString("Adjusting texture resolution from %1 to %2 pixels")
                                                .arg(static_cast<unsigned long long>(texels))
                                                .arg(static_cast<unsigned long long>(2 * texels)));
    restoreUVs();
    resolution = grown;
    L.m_result |= ResolutionChanged;
    // Kept outside the loop's local state, so the limit holds across restarts, whereas the bounds
    // and pass count begin afresh.
    ++enlargements;
    UnwrapProgressReporter::endProgress(reporter);
    // The search starts again at the larger size, with the bounds this call was given.
    reporter = nullptr;
  }
}

}  // namespace orb::uv
