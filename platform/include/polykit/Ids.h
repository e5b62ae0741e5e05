#pragma once

// Values shared by every layer that names mesh elements by unsigned id.
namespace orb::geometry {

// "No element": the id of a missing point, triangle, half-edge, UV point, chart, array entry or
// texture unit. Every id type uses it, so a missing id compares equal whatever it stands for.
constexpr unsigned kInvalidId = 0xFFFFFFFFu;

// Number of texture units (texture-coordinate sets) of a mesh: units are 0 .. kNumTextureUnits - 1.
constexpr unsigned kNumTextureUnits = 8;

}  // namespace orb::geometry
