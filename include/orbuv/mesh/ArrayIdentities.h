#pragma once

#include "orbuv/Export.h"
#include "polykit/ArrayContainer.h"
#include "polykit/Ids.h"

namespace orb::uv {

// Fixed identities (UUID, name, flag 1) of the named arrays that hold the UV layer of a mesh.
// Every holder of a platform mesh finds these arrays again by their UUID.
namespace arrays {

using ArrayID = orb::geometry::ArrayContainer::ArrayID;

// Each array family has one member per texture unit (kNumTextureUnits of them).
using orb::geometry::kNumTextureUnits;

// Arrays that exist once per mesh.
enum class Single : unsigned {
  UVPointToPointMap = 0,  // "UVPointToPointMap": mesh point of each UV point (the UV point table)
  EdgeWeights,            // "EdgeWeights": a double per half-edge
  Triangle2DPositions,    // "Triangle2DPositions": flat frame of each triangle
  Triangle2DRotations,    // "Triangle2DRotations": (cos, sin) per triangle
  UVPointMappedIndex0,    // "UVPointMappedIndex0": solver index per UV point
  UVPointScalar,          // "UVPointScalar": a double per UV point
  PointGeodesicValue,     // "PointGeodesicValue": a float per mesh point
  PointPredecessor,       // "PointPredecessor": an id per mesh point
  Count
};

// Array families with one member per texture unit; the member's name ends in the unit digit.
enum class Family : unsigned {
  UVTriangles = 0,
  SegmentationEdges,
  SegmentationEdgeBackRefs,
  SegmentationEdgeToEdgeBackRefs,
  SegmentationEdgeFeatures,
  GeodesicDistances,
  UVPointFeatures,
  NormalDeviations,
  TriangleFeatureDistances,
  TriangleDistortion,
  TriangleAtlas,
  Count
};

constexpr unsigned kNumSingle = static_cast<unsigned>(Single::Count);
constexpr unsigned kNumFamilies = static_cast<unsigned>(Family::Count);

// The identity of a single array. Built on first use; lives until the library is unloaded.
ORBUV_API const ArrayID& identity(Single which);
// The identity of the family member of a texture unit; the null identity (null UUID, empty name,
// flag 0) for a unit of 8 or more, under which no array is ever found.
ORBUV_API const ArrayID& identity(Family family, unsigned unit);

// The braced GUID text of an identity, as the table holds it (for tests and diagnostics); "" for a
// unit of 8 or more.
ORBUV_API const char* guidText(Single which);
ORBUV_API const char* guidText(Family family, unsigned unit);
// The base name of a family ("UVTriangles", ...) and the name of a single array.
ORBUV_API const char* baseName(Family family);
ORBUV_API const char* baseName(Single which);

}  // namespace arrays
}  // namespace orb::uv
