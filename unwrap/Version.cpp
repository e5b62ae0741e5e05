#include "orbuv/Export.h"

namespace orb::uv {
const char* libraryVersion() { return "0.1.0"; }
}  // namespace orb::uv
