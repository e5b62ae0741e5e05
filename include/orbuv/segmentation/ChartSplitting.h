#pragma once

#include <memory>
#include <vector>

#include "orbuv/Export.h"

namespace orb::uv {

class Chart;
class IUVMesh;

// Pins and chart splitting shared by the segmentations, the conformal map and the overlap
// resolutions. Texture units are 0..7.

// The two UV points of the chart that lie farthest apart along the surface: from the start UV point
// in pin1, repeatedly the farthest reached UV point (by utils::computeGeodesicDistance over the
// chart, at least as far in space as the best so far) becomes the next source, while the largest
// distance grows. On return pin1 is the farthest UV point of the last scan and pin2 its source; both
// are the start point when nothing is reached beyond it (a chart of one UV point, or UV points the
// search cannot reach: unreached UV points are never chosen). pin2's input is ignored. The last
// distance field stays in the unit's GeodesicDistances, which must exist: without it (or without UV
// triangles, for a null chart or a unit of 8 or more) both pins are the start point.
ORBUV_API void findPinVertices(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart, unsigned& pin1,
                               unsigned& pin2, unsigned unit);

// Relabels the chart's triangles in the unit's chart index array so that each piece connected across
// segmentation edges carries its own index. The triangles labelled keepId (all of the chart's for
// keepId 0xFFFFFFFF) are relabelled: the first piece in triangle-list order keeps keepId (0 for
// 0xFFFFFFFF), the second gets firstNewId and later ones firstNewId + 1, ... (each later piece gets
// firstNewId when firstNewId is 0 or keepId). Other triangles keep their index. Returns the next free
// label (firstNewId when that would be keepId); with no piece at all firstNewId when keepId is not
// 0xFFFFFFFF, else 0. Without the unit's segmentation edges with both back-reference tables nothing
// is relabelled and the no-piece result is returned.
ORBUV_API unsigned splitIntoConnectedComponents(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart,
                                                unsigned unit, unsigned firstNewId, unsigned keepId);

// Turns the chart index array into charts: the chart's triangles with index 0 stay in it, every other
// index k gets a new Chart(k, mesh, unit) appended to out (in the order of its first triangle) with
// its triangles, their UV points and the chart's principal direction. A UV point used under several
// indices stays with the smallest and gets a copy on the same mesh point for each other index, which
// that index's corners move to (keeping their positions; a pinned UV point's copies are pinned too).
// The chart's id becomes 0; it is appended to out first when pushInput is set; its uvPoints are
// rebuilt from its remaining triangles. When the unit has UV point features, the pinned UV points of
// the chart and of every new chart are those of their UV points that are pinned. Nothing happens
// for a null mesh or chart or a unit without UV triangles.
ORBUV_API void splitChart(std::shared_ptr<IUVMesh> mesh, std::shared_ptr<Chart> chart,
                          std::vector<std::shared_ptr<Chart>>& out, unsigned unit, bool pushInput);

}  // namespace orb::uv
