/*
 * Answers true to the face-based query and clones to a fresh default object, without copying mesh,
 * chart or texture unit.
 */
#include "orbuv/segmentation/NURBSFaceRestriction.h"

namespace orb::uv {

NURBSFaceRestriction::NURBSFaceRestriction() = default;
NURBSFaceRestriction::~NURBSFaceRestriction() = default;

std::shared_ptr<Restriction> NURBSFaceRestriction::clone() const {
  return std::make_shared<NURBSFaceRestriction>();
}

bool NURBSFaceRestriction::isFaceBased() const { return true; }

}  // namespace orb::uv
