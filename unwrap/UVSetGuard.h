#pragma once

#include <memory>

#include "orbuv/mesh/IUVMesh.h"

namespace orb::uv::detail {

// Texture unit whose coordinates tell the face-boundary search where UVs jump inside a face.
constexpr unsigned kFaceBoundaryUnit = 4;
// Edge feature that marks the face-boundary edges during a run.
constexpr unsigned kFaceBoundaryEdgeFeature = 1;

// Prepares a texture unit for a run and undoes its additions on every way out of the run
// (normal end, cancellation, an exception thrown by a strategy): neighbour information, the optional
// reset of the unit, the unit's UV triangles, chart index array and UV point features and the
// mesh's triangle feature array where they are missing, and edge feature 1 on exactly the
// face-boundary edges. The undo removes the edge features and the arrays that were missing (not
// those that the reset created).
class UVSetGuard {
 public:
  UVSetGuard(std::shared_ptr<IUVMesh> mesh, unsigned unit);
  UVSetGuard(const UVSetGuard&) = delete;
  UVSetGuard& operator=(const UVSetGuard&) = delete;
  ~UVSetGuard();

  // Each stage is recorded as soon as it is done, so that an exception half way through undoes
  // exactly what was added.
  void prepare(bool resetUVs);

  // Called before the merger is given the mesh, which creates point features on it: those that the
  // run creates are removed again at its end.
  void notePointFeaturesBeforeMerge();

  // Undoes the preparation now (the destructor then does nothing more).
  void undo();

 private:
  std::shared_ptr<IUVMesh> m_shared;
  IUVMesh& m_mesh;
  unsigned m_unit;
  bool m_recorded = false;
  bool m_hadUVTriangles = false;
  bool m_hadChartIdx = false;
  bool m_hadUVPointFeatures = false;
  bool m_hadTriangleFeatures = false;
  bool m_edgeFeaturesReplaced = false;
  bool m_removePointFeatures = false;
};

// The unwrapper's result bits for a layouter's LayoutResult bits: UnwrapCancelled alone for
// Cancelled; else UnwrapLayoutDegenerateChart for DegenerateChart, UnwrapResolutionChanged for
// ResolutionChanged and UnwrapLayoutInvalid when the charts could not be placed (InvalidChartBounds,
// PackingFailed, TextureTooSmall).
unsigned unwrapBitsOfLayout(unsigned layoutResult);

}  // namespace orb::uv::detail
