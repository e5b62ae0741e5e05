#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "orbuv/Export.h"
#include "orbuv/mesh/Transformation2D.h"
#include "polykit/Math.h"

namespace orb::uv {
class Chart;
class IUVMesh;
}  // namespace orb::uv

// Scaling and normalising the texture coordinates of a texture unit in place: charts scaled to a
// target ratio of 3D area to UV area, and the transformation that maps the UV box of a chart list
// into the unit square inside a margin of the padding.
//
// Ratio = 3D area / UV area; scaling the UVs by f divides it by f squared, so reaching a target R
// from a current ratio r takes f = sqrt(r / R). A unit of 8 or more, a missing mesh or a unit
// without texture coordinates changes nothing.
namespace orb::uv::utils {

using UVBox2f = orb::math::BoundingBox<orb::math::Vec2<float>>;
using UVTrafo = orbAbstract2DTransformation<float>;

// Scales the chart's UV points about the origin (0, 0) so that its ratio becomes `ratio`:
// the chart's areas are refreshed (orbRawMeshTools::calculateChartArea), the UVs are multiplied by
// sqrt(area3D / uvArea / ratio), uvArea becomes area3D / ratio, and a UV that comes out
// non-finite is set to (0, 0). A chart with UV area below 1e-7 but 3D area above 1e-7 is left
// unchanged; one with both areas at most 1e-7 collapses onto the origin. A ratio that is not
// positive or not finite leaves the chart unchanged (its areas are still refreshed).
ORBUV_API void scaleChartToRatio(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart, unsigned unit,
                                 double ratio);

// Multiplies every texture coordinate of the unit that a valid triangle references, once, by
// factors[chart index] of the first triangle (ascending id) that references it; a chart index
// without an entry in `factors` uses 1. Always true.
ORBUV_API bool scaleCharts(std::shared_ptr<IUVMesh> mesh, unsigned unit, const std::vector<float>& factors);

// Gives every chart id the factor sqrt(its ratio / ratio) (calcChartAreaRatios) and scales with
// them as scaleCharts does. A chart whose own ratio is 0 (no UV or no 3D area) keeps factor 1.
// False, with nothing changed, when the unit has no chart index array or no texture coordinates,
// or when `ratio` is not positive and finite; else true.
ORBUV_API bool scaleChartsToRatio(std::shared_ptr<IUVMesh> mesh, float ratio, unsigned unit);

// As scaleChartsToRatio, but only the chart ids in `targets` with a positive, finite target are
// scaled (factor sqrt(current / target)); the others keep factor 1. An empty map changes nothing
// and returns true.
ORBUV_API bool scaleChartsToRatios(std::shared_ptr<IUVMesh> mesh, const std::map<unsigned, float>& targets,
                                   unsigned unit);

// The normalising transformation: a scaling by (sx, sy) about the box minimum followed by a
// translation that puts the box minimum on (marginU, marginV). Per axis the fitting factor is
// (1 - 2 margin) / extent, or 1 for an axis of extent 0. uniform: both axes take the smaller factor
// (scaleU and scaleV are not read); otherwise an axis is scaled only when its flag is set.
// Empty result when the box is empty, inverted or not finite, when neither axis is selected without
// uniform, or when a margin is not finite or at least 0.5 (the box would be mirrored or scaled to
// nothing).
ORBUV_API std::shared_ptr<UVTrafo> getNormalizeTrafo(bool uniform, bool scaleU, bool scaleV, float marginU,
                                                     float marginV, const UVBox2f& box);
// Margins padding / width and padding / height of the texture size (width, height). Empty result
// for a zero width or height and whenever the core form above gives none (so 2 x padding must stay
// below each side).
ORBUV_API std::shared_ptr<UVTrafo> getNormalizeTrafo(bool uniform, bool scaleU, bool scaleV, unsigned padding,
                                                     const std::pair<unsigned, unsigned>& textureSize,
                                                     const UVBox2f& box);
// The box of the charts' UVs (calcTexCoordBoundingBox over the list); an empty list gives an empty
// box and so an empty result.
ORBUV_API std::shared_ptr<UVTrafo> getNormalizeTrafo(bool uniform, bool scaleU, bool scaleV, unsigned padding,
                                                     const std::pair<unsigned, unsigned>& textureSize,
                                                     const std::vector<std::shared_ptr<Chart>>& charts);

// The chart-list getNormalizeTrafo, applied to the charts with transformUVs: true. False, with
// nothing changed, when there is no transformation.
ORBUV_API bool normalize(bool uniform, bool scaleU, bool scaleV, unsigned padding,
                         const std::pair<unsigned, unsigned>& textureSize,
                         const std::vector<std::shared_ptr<Chart>>& charts);

// The chart form below for every chart whose mesh has texture coordinates in the chart's unit; the
// other charts (and empty entries) are skipped. A null transformation changes nothing.
ORBUV_API void transformUVs(std::shared_ptr<const UVTrafo> trafo,
                            const std::vector<std::shared_ptr<Chart>>& charts);
// Transforms the position of every UV point of the chart (in the chart's mesh and unit) that has a
// corner in the unit, writing it to all its corners.
ORBUV_API void transformUVs(std::shared_ptr<const UVTrafo> trafo, std::shared_ptr<const Chart> chart);
// Transforms every valid texture coordinate of the unit in place (nothing without coordinates).
ORBUV_API void transformUVs(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<const UVTrafo> trafo,
                            unsigned unit);

}  // namespace orb::uv::utils
