#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "orbuv/Export.h"

// Types shared by the strategy base classes. The strategies receive meshes, charts, reporters and
// restrictions through shared pointers, so the declarations here are enough for their interfaces.
namespace orb::uv {

class IUVMesh;
class Chart;
class UnwrapProgressReporter;
class Restriction;

using ChartList = std::vector<std::shared_ptr<Chart>>;

// Texture unit value of a strategy that has not been given a unit yet.
constexpr unsigned kUnsetTextureUnit = 0xFFFFFFFFu;  // equals orb::geometry::kInvalidId

}  // namespace orb::uv
