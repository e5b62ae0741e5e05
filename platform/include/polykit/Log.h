#pragma once

#include <ostream>

#include "polykit/Export.h"
#include "polykit/QVXString.h"

namespace orb::geometry::log {

// Writes the message and a line end to the stream; lines from several threads never interleave.
POLYKIT_API void printMsg(std::ostream& stream, const QVXString& message);

}  // namespace orb::geometry::log
