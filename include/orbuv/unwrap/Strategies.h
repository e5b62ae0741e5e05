#pragma once

// The eight strategy base classes that the unwrapper runs.
#include "orbuv/unwrap/AtlasNormalizationStrategy.h"
#include "orbuv/unwrap/ChartAlignmentStrategy.h"
#include "orbuv/unwrap/ChartLayoutStrategy.h"
#include "orbuv/unwrap/ChartMergingStrategy.h"
#include "orbuv/unwrap/ChartParametrizationStrategy.h"
#include "orbuv/unwrap/OverlapResolutionStrategy.h"
#include "orbuv/unwrap/ScalingStrategy.h"
#include "orbuv/unwrap/SegmentationStrategy.h"
