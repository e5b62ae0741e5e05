#pragma once

#include "orbuv/overlap/UVAtlasNormalizer.h"
#include "orbuv/packing/LayoutSettings.h"
#include "orbuv/unwrap/UnwrapSettings.h"

namespace orb::test {

// The settings of the example tool's default run: feature curves then chart growing, the conformal
// map then 10 ARAP iterations, overlap resolution, merging of charts with interior points, packing
// with rotations and the fill-ratio search into 1024 x 1024 (larger when needed) with padding 2,
// uniform normalisation. Tests and benchmarks start from it and change what they vary.
inline orb::uv::UnwrapSettings toolDefaultSettings() {
  orb::uv::UnwrapSettings s{};
  s.segmentationFlags = 4;
  s.parametrizationFlags = 3;
  s.arapMaxIterations = 10;
  s.overlapFlags = 1;
  s.mergeFlags = 2;
  s.layoutSettings.mode =
      orb::uv::PackWithRotation | orb::uv::OptimizeScale | orb::uv::AllowResolutionIncrease;
  s.layoutSettings.resolution = {1024, 1024};
  s.layoutSettings.padding = 2;
  s.normalizeMode = orb::uv::NormalizeUniform;
  return s;
}

}  // namespace orb::test
