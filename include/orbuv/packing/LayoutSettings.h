#pragma once

#include <utility>

namespace orb::uv {

// Mode bits of the chart layouter; several bits combine.
enum LayoutingMode : unsigned {
  PackWithoutRotation = 0x1,        // pack, every chart at rotation 0 only
  PackWithRotation = 0x2,           // pack, trying every rotation of the active rotation set
  NormalizeToUnitSquare = 0x4,      // after packing, divide the UVs by max(W, H) times the pixel size
  KeepChartScale = 0x8,             // leave out the equalisation of UV area to 3D area
  OptimizeScale = 0x10,             // minimum-texture check, strict placement and fill-ratio bisection
  RotationBias = 0x20,              // placement cost adds the chart's waste for the rotation
  SinglePass = 0x40,                // only the coarse pass on textures above 512 pixels
  UseScaleRatio = 0x80,             // equalisation divided by the scale ratio; alone: preprocessing only
  AllowResolutionIncrease = 0x100,  // enlarge the texture instead of failing
  CoarseRotations = 0x200           // coarse rotation set, no minimal-box orientation
};

// Result bits of ChartLayoutStrategy::layout.
enum LayoutResult : unsigned {
  InvalidChartBounds = 0x4,  // a chart's UV box is wider or taller than 1e10; nothing else was done
  DegenerateChart = 0x8,     // a chart has no UV area but has 3D area
  PackingFailed = 0x10,      // the packing failed (or could not run)
  TextureTooSmall = 0x20,    // the minimum-texture check failed and enlarging was not allowed
  Cancelled = 0x40,          // the progress reporter asked to cancel during the packing
  ResolutionChanged = 0x80   // the target resolution was enlarged
};

// Layout record filled by the host; read by ChartLayouter::setLayoutSettings and the unwrapper factory.
// The defaults describe no layout (mode 0) with the settings of a freshly made layouter, so a host
// that only sets the mode gets the layouter's usual resolution, padding and rotations.
struct LayoutSettings {
  unsigned mode = 0;  // LayoutingMode bits; 1 or 2: layouter, 0x80 alone: scaling
  std::pair<unsigned, unsigned> resolution{256, 256};  // target texture width and height in pixels
  unsigned padding = 1;                                // padding in pixels
  unsigned reserved = 0;                               // not read by the layouter
  unsigned numAtlases = 1;                             // number of atlases (0 keeps the layouter's count)
  double maxRotation = 6.283185307179586;              // largest rotation tried, radians
  unsigned rotationSteps = 16;                         // number of rotation steps (at most 16 are used)
  double scaleRatio = 1.0;                             // ratio for the scaling strategy and the layouter
};

}  // namespace orb::uv
