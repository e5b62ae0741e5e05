#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"
#include "polykit/Ids.h"

// Types shared by the strategy base classes. The strategies receive meshes, charts, reporters and
// restrictions through shared pointers, so the declarations here are enough for their interfaces.
namespace orb::uv {

class IUVMesh;
class Chart;
class UnwrapProgressReporter;
class Restriction;

using ChartList = std::vector<std::shared_ptr<Chart>>;

// A strategy's texture unit is kInvalidId until it is given one.
using orb::geometry::kInvalidId;
using orb::geometry::kNumTextureUnits;

}  // namespace orb::uv
