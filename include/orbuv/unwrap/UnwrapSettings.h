#pragma once

#include "orbuv/packing/LayoutSettings.h"

namespace orb::uv {

// Description of a wanted unwrap, filled by the host and turned into strategies by
// Unwrapper::createUnwrapper and the static Unwrapper::unwrap. Every field starts at zero (no
// strategy, reset the existing UVs) except the layout record, which starts at the layouter's defaults.
struct UnwrapSettings {
  unsigned char reserved0 = 0;             // not read by the library
  bool keepExistingUVs = false;            // keep the unit's existing UVs (no reset) and create no merger
  unsigned segmentationFlags = 0;          // 7: LSCM segmentation, 8: base, 0x30: disc; 0: none
  unsigned parametrizationFlags = 0;       // 1: LSCM, 2: ARAP; 0: none
  unsigned arapMaxIterations = 0;          // maximum ARAP iterations
  unsigned overlapFlags = 0;               // 1: resolve overlaps
  unsigned alignmentFlags = 0;             // 0: none; 1: alignment mode 0; else 2: mode 1
  LayoutSettings layoutSettings;           // layout or scaling, and the normaliser's resolution and padding
  unsigned normalizeMode = 0;              // NormalizeMode of the atlas normaliser; 0: none
  unsigned reserved1 = 0;                  // not read by the library
  unsigned mergeFlags = 0;                 // 0: no merger; 2 and 4 select merge modes
  unsigned char optionFlags = 0;           // 1: face restriction and face-aware overlaps; 2: global layouting
  unsigned char reserved2[3] = {0, 0, 0};  // not read by the library
  unsigned numThreads = 0;                 // worker threads of the multi-threaded driver for one mesh
};

}  // namespace orb::uv
