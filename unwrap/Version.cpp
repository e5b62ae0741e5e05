#include "orbuv/Export.h"

namespace orb::uv {
// ORBUV_VERSION comes from the project's version in CMakeLists.txt.
const char* libraryVersion() { return ORBUV_VERSION; }
}  // namespace orb::uv
