#pragma once

#include "orbuv/segmentation/TriangleGroupRestriction.h"

namespace orb::uv {

// The triangle-group restriction that the unwrapper factory creates for face-structured meshes. It
// reports isFaceBased() true, which frees the feature-curve threshold of its lower bound.
class ORBUV_API NURBSFaceRestriction : public TriangleGroupRestriction {
 public:
  NURBSFaceRestriction();
  ~NURBSFaceRestriction() override;
  // A new, unconfigured NURBSFaceRestriction.
  std::shared_ptr<Restriction> clone() const override;
  bool isFaceBased() const override;
};

}  // namespace orb::uv
