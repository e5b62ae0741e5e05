/*
 * Defines the reporter's destructor, which does nothing beyond the default.
 */
#include "polykit/ProgressReporter.h"

namespace orb::geometry {

ProgressReporter::~ProgressReporter() = default;

}  // namespace orb::geometry
