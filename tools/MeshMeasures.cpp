/*
 * Computes average edge lengths, areas and texture-coordinate bounds of a triangle mesh, and turns
 * points into barycentric weights and texture coordinates. Half-edge 3t + k stands for corner k of
 * triangle t, so one index serves both edge and corner lookups. The entry points reject a null
 * mesh and hand a plain reference to local helpers; the averages share two loops that differ only
 * in the measure passed in. A missing texture coordinate arrives as a null pointer and is left out
 * or counted as zero area. No state is kept between calls.
 */
#include "orbuv/tools/MeshMeasures.h"

#include <cfloat>
#include <cmath>

#include "orbuv/mesh/Chart.h"
#include "orbuv/mesh/IUVMesh.h"
#include "polykit/BitField.h"
#include "tools/MeshMeasuresDetail.h"

namespace orbRawMeshTools {

using orb::geometry::BitField;
using orb::geometry::IRawMesh;
using orb::math::Vec2;
using orb::math::Vec3;

namespace {

// Both corners belong to the triangle of e, so at a texture seam this is the length on e's own
// side. ok turns false when either corner has no coordinate, which lets the means drop the edge
// instead of averaging in a zero.
inline float uvLength(const IRawMesh& m, unsigned e, unsigned unit, bool& ok) {
  const Vec2<float>* s = detail::cornerTexCoord(m, e, unit);
  const Vec2<float>* t = detail::cornerTexCoord(m, IRawMesh::nextEdge(e), unit);
  ok = s && t;
  return ok ? (*t - *s).length() : 0.0f;
}

// Min and max are tested independently: the first point put into a reset box has to set both. A
// NaN component fails each comparison and leaves the box as it was.
inline void widen(UVBox& box, const Vec2<float>& v) {
  if (box.min.x > v.x) box.min.x = v.x;
  if (v.x > box.max.x) box.max.x = v.x;
  if (box.min.y > v.y) box.min.y = v.y;
  if (v.y > box.max.y) box.max.y = v.y;
}

// The box starts inverted so that the first point replaces both limits. If nothing widens it, it
// stays inverted, and min > max tells the caller that no coordinate was found.
inline void resetBox(UVBox& box) {
  box.min = Vec2<float>(FLT_MAX, FLT_MAX);
  box.max = Vec2<float>(-FLT_MAX, -FLT_MAX);
}

// Mean length over the undirected edges: points in id order, their half-edges in list order; the
// twin of a regular half-edge is marked seen with it. measure(e, ok) gives the length of e.
template <class Measure>
float meanUndirected(const IRawMesh& m, Measure measure) {
  const unsigned maxEdge = m.maxEdgeId();
  if (maxEdge == kInvalidId) return 0.0f;
  // The cast comes before the + 1 so that the sum is formed in std::size_t and not in unsigned.
  BitField seen(std::size_t(maxEdge) + 1);
  float sum = 0.0f;
  unsigned count = 0;
  for (unsigned p : m.points()) {
    for (unsigned e : m.backRefs(p)) {
      if (e >= seen.size()) seen.resize(std::size_t(e) + 1);
      if (seen[e]) continue;
      seen.set(e);
      // Only a regular neighbour is a half-edge id; markers (boundary, non-manifold) are not.
      if (m.regularEdge(e) && !m.degeneratedEdge(e)) {
        const unsigned u = m.neighbor(e);
        if (u >= seen.size()) seen.resize(std::size_t(u) + 1);
        // The twin is marked before the measurement, so it is skipped even if measure then rejects
        // e. For texture lengths at a seam, the side visited first decides the value.
        seen.set(u);
      }
      bool ok = true;
      const float len = measure(e, ok);
      if (!ok) continue;
      sum += len;
      ++count;
    }
  }
  return count ? sum / float(count) : 0.0f;
}

// Mean over the three half-edges of each listed triangle, without removing shared edges. For a
// unit square cut into two listed triangles the diagonal counts twice: (4 + 2 * 1.414) / 6 =
// 1.138, where meanUndirected gives (4 + 1.414) / 5 = 1.083. A triangle listed twice also counts
// twice.
template <class Measure>
float meanListed(const IRawMesh& m, const std::vector<unsigned>& triangles, Measure measure) {
  float sum = 0.0f;
  unsigned count = 0;
  for (unsigned t : triangles) {
    if (!m.isValidTriangle(t)) continue;
    const Vec3<unsigned> es = IRawMesh::triangleEdgeIDs(t);
    for (unsigned k = 0; k < 3; ++k) {
      bool ok = true;
      const float len = measure(es[k], ok);
      if (!ok) continue;
      sum += len;
      ++count;
    }
  }
  return count ? sum / float(count) : 0.0f;
}

}  // namespace

float calcAvgEdgeLength(MeshCPtr mesh) {
  if (!mesh) return 0.0f;
  const IRawMesh& m = *mesh;
  // The measure never touches ok, so zero-length edges count too and pull the mean down.
  return meanUndirected(m, [&m](unsigned e, bool&) { return m.edgeVector(e).length(); });
}

float calcAvgEdgeLength(MeshCPtr mesh, const std::vector<unsigned int>& triangles) {
  if (!mesh) return 0.0f;
  const IRawMesh& m = *mesh;
  return meanListed(m, triangles, [&m](unsigned e, bool&) { return m.edgeVector(e).length(); });
}

float calcAvgUVEdgeLength(MeshCPtr mesh, const std::vector<unsigned int>& triangles, unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return 0.0f;
  const IRawMesh& m = *mesh;
  return meanListed(m, triangles, [&m, unit](unsigned e, bool& ok) { return uvLength(m, e, unit, ok); });
}

float calcAvgUVEdgeLength(MeshCPtr mesh, unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit)) return 0.0f;
  const IRawMesh& m = *mesh;
  return meanUndirected(m, [&m, unit](unsigned e, bool& ok) { return uvLength(m, e, unit, ok); });
}

void calcTexCoordBoundingBox(MeshCPtr mesh, const std::vector<unsigned int>& triangles, unsigned int unit,
                             UVBox& box) {
  // Resetting before the checks means an early return leaves an inverted box, not the caller's old
  // values.
  resetBox(box);
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  const IRawMesh& m = *mesh;
  const unsigned maxT = m.maxTriangleId();
  if (maxT == kInvalidId) return;
  for (unsigned t : triangles) {
    // Also keeps 3 * t + k from wrapping: with 32-bit ids, t = 0x55555556 would give 3 * t = 2, a
    // corner of triangle 0.
    if (t > maxT) continue;
    for (unsigned k = 0; k < 3; ++k)
      if (const Vec2<float>* uv = detail::cornerTexCoord(m, 3 * t + k, unit)) widen(box, *uv);
  }
}

void calcTexCoordBoundingBox(MeshCPtr mesh, unsigned int unit, UVBox& box) {
  resetBox(box);
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  const IRawMesh& m = *mesh;
  for (unsigned t : m.triangles())
    for (unsigned k = 0; k < 3; ++k)
      if (const Vec2<float>* uv = detail::cornerTexCoord(m, 3 * t + k, unit)) widen(box, *uv);
}

namespace {
// Only the start corner of each half-edge widens the box. The three half-edges of a triangle
// therefore cover it, while a single half-edge gives a box of zero size.
template <class Container>
void boxOfHalfEdges(MeshCPtr mesh, unsigned unit, UVBox& box, const Container& halfEdges) {
  resetBox(box);
  if (!mesh || !mesh->hasTexCoords(unit)) return;
  const IRawMesh& m = *mesh;
  const unsigned maxE = m.maxEdgeId();
  if (maxE == kInvalidId) return;
  for (unsigned e : halfEdges) {
    if (e > maxE) continue;
    if (const Vec2<float>* uv = detail::cornerTexCoord(m, e, unit)) widen(box, *uv);
  }
}
}  // namespace

void calcTexCoordBoundingBox(MeshCPtr mesh, unsigned int unit, UVBox& box,
                             const std::set<unsigned int>& halfEdges) {
  boxOfHalfEdges(std::move(mesh), unit, box, halfEdges);
}

void calcTexCoordBoundingBox(MeshCPtr mesh, unsigned int unit, UVBox& box,
                             const std::vector<unsigned int>& halfEdges) {
  boxOfHalfEdges(std::move(mesh), unit, box, halfEdges);
}

namespace {
// Signed area: corners (0,0), (1,0), (0,1) give 0.5, and the reverse order gives -0.5. Callers
// that sum areas take the absolute value, so mirrored triangles do not cancel others. A missing
// corner coordinate gives 0.
inline float texCoordTriArea(const IRawMesh& m, unsigned t, unsigned unit) {
  const Vec2<float>* t0 = detail::cornerTexCoord(m, 3 * t, unit);
  const Vec2<float>* t1 = detail::cornerTexCoord(m, 3 * t + 1, unit);
  const Vec2<float>* t2 = detail::cornerTexCoord(m, 3 * t + 2, unit);
  if (!t0 || !t1 || !t2) return 0.0f;
  return ((t0->y - t1->y) * (t2->x - t1->x) - (t2->y - t1->y) * (t0->x - t1->x)) * 0.5f;
}

// Half the cross product of the two edges meeting at p1, hence never negative. The triangle id is
// not checked here.
inline float triArea(const IRawMesh& m, unsigned t) {
  const Vec3<float>& p0 = m.edgeStartPoint(3 * t);
  const Vec3<float>& p1 = m.edgeEndPoint(3 * t);
  const Vec3<float>& p2 = m.edgeEndPoint(3 * t + 1);
  return 0.5f * (p0 - p1).cross(p2 - p1).length();
}
}  // namespace

float calcTexCoordTriArea(MeshCPtr mesh, unsigned int triangle, unsigned int unit) {
  if (!mesh) return 0.0f;
  return texCoordTriArea(*mesh, triangle, unit);
}

float calcTriArea(MeshCPtr mesh, unsigned int triangle) {
  if (!mesh || triangle >= mesh->triangleSlots()) return 0.0f;
  return triArea(*mesh, triangle);
}

// Both totals are overwritten, and stay 0 when the chart has no mesh. A triangle without texture
// coordinates still adds its 3D area.
void calculateChartArea(std::shared_ptr<orb::uv::Chart> chart, unsigned int unit) {
  if (!chart) return;
  chart->uvArea = 0.0f;
  chart->area3D = 0.0f;
  if (!chart->mesh) return;
  const IRawMesh& m = *chart->mesh;
  for (unsigned t : chart->triangles) {
    if (t >= m.triangleSlots()) continue;
    const float uvA = std::fabs(texCoordTriArea(m, t, unit));
    if (uvA < FLT_MAX) chart->uvArea += uvA;  // infinite or NaN areas add nothing
    chart->area3D += triArea(m, t);
  }
}

// 3D area per unit of texture area: 8 over 0.5 gives 16, which is a factor of 4 in length. A zero
// texture area returns 0 instead of dividing.
float calculateTexCoordAreaRatio(MeshCPtr mesh, unsigned int unit) {
  if (!mesh || !mesh->hasTexCoords(unit) || !mesh->hasTriangles()) return 0.0f;
  const IRawMesh& m = *mesh;
  float sum3D = 0.0f, sumUV = 0.0f;
  for (unsigned t : m.triangles()) {
    sum3D += triArea(m, t);
    sumUV += std::fabs(texCoordTriArea(m, t, unit));
  }
  return sumUV == 0.0f ? 0.0f : sum3D / sumUV;
}

// Weights of A, B and C go to out.x, out.y and out.z. Well-shaped triangles use signed sub-area
// ratios at the end; nearly flat or tiny ones go through a chain of fallbacks, from most to least
// collapsed, because dividing by their area would be unstable.
void calcBaryCoords(const Vec3<float>& P, const Vec3<float>& A, const Vec3<float>& B, const Vec3<float>& C,
                    Vec3<float>& out, float eps) {
  const Vec3<float> V[3] = {A, B, C};
  const float t = eps * 1e-5f;
  const float t2 = t * t;

  const Vec3<float> n = (B - A).cross(C - A);
  const float N = n.length();
  float lB = (B - A).squaredLength();
  float lC = (C - A).squaredLength();
  // A squared length below t is replaced by 1. The ratio then falls below t as well, so a very
  // short edge at A leads to the degenerate branch instead of a division by almost zero.
  if (t > lB) lB = 1.0f;
  if (t > lC) lC = 1.0f;
  // This is the squared sine of the angle at A, independent of the triangle's size. With eps = 1
  // the limit 1e-5 corresponds to a sine of about 0.0032, or 0.18 degrees.
  const float ratio = n.squaredLength() / (lB * lC);

  // A NaN ratio (a collapsed edge with a zero tolerance, or non-finite coordinates) is treated as
  // degenerate too.
  if (!(ratio >= t)) {
    // All points coincide.
    if (t2 >= (A - B).squaredLength() && t2 >= (B - C).squaredLength()) {
      out = Vec3<float>(0.33333334f, 0.33333334f, 0.33333334f);
      return;
    }
    // One edge collapsed: the triangle is the segment from V_i to V_{i+2}.
    for (unsigned i = 0; i < 3; ++i) {
      const Vec3<float>& vi = V[i];
      const Vec3<float>& vi1 = V[(i + 1) % 3];
      const Vec3<float>& vi2 = V[(i + 2) % 3];
      if (t2 >= (vi - vi1).squaredLength()) {
        const Vec3<float> d = vi2 - vi;
        const float dd = d.squaredLength();
        // Not clamped: a P beyond the segment gives s outside 0..1, for example s = 1.25 and
        // weights -0.25 and 1.25. They still sum to 1.
        const float s = dd > 0.0f ? (P - vi).dot(d) / dd : 0.0f;
        out[i] = 1.0f - s;
        out[(i + 1) % 3] = 0.0f;
        out[(i + 2) % 3] = s;
        return;
      }
    }
    // One point on the segment of the other two.
    for (unsigned k = 0; k < 3; ++k) {
      const Vec3<float>& vk = V[k];
      const Vec3<float>& S = V[(k + 1) % 3];
      const Vec3<float>& vk2 = V[(k + 2) % 3];
      const Vec3<float> E = vk2 - S;
      const float Q = E.squaredLength();
      float L;
      float r = 0.0f;
      const bool shortEdge = std::fabs(Q) <= 1.1920929e-7f;
      // r locates the point nearest to vk on the line from S to vk2. Outside 0..1 the distance is
      // taken to the nearer end point, so L is the squared distance to the segment, not to the
      // line.
      if (!shortEdge) r = (vk - S).dot(E) / Q;
      if (shortEdge || r <= 0.0f)
        L = (vk - S).squaredLength();
      else if (r >= 1.0f)
        L = (vk - vk2).squaredLength();
      else
        L = (vk - S - E * r).squaredLength();
      if (t > L) {
        // P is projected onto the long segment and the middle vertex gets no weight. With A =
        // (1,0,0), B = (0,0,0), C = (4,0,0) and P = (3,0,0), k = 0 matches and m = 12 / 16, giving
        // (0, 0.25, 0.75).
        const float m = Q > 0.0f ? (P - S).dot(E) / Q : 0.0f;
        out[k] = 0.0f;
        out[(k + 1) % 3] = 1.0f - m;
        out[(k + 2) % 3] = m;
        return;
      }
    }
    // Thin but not collapsed: normalised non-negative sub-areas.
    float w[3];
    float sum = 0.0f;
    for (unsigned i = 0; i < 3; ++i) {
      const Vec3<float> ci = (V[(i + 1) % 3] - P).cross(V[(i + 2) % 3] - P);
      // A sub-area facing against n means P lies outside that edge; it counts as 0, so the weights
      // stay non-negative.
      w[i] = n.dot(ci) > 0.0f ? ci.length() : 0.0f;
      sum += w[i];
    }
    if (sum > 0.0f && std::isfinite(sum)) {
      out = Vec3<float>(w[0] / sum, w[1] / sum, w[2] / sum);
    } else {
      out = Vec3<float>(0.33333334f, 0.33333334f, 0.33333334f);
    }
    return;
  }

  // Each weight is the sub-triangle opposite vertex i relative to the whole, negative when P is
  // outside that edge. For P in the triangle's plane they sum to 1: A = (0,0,0), B = (1,0,0), C =
  // (0,1,0) and P = (0.25,0.25,0) give (0.5, 0.25, 0.25).
  for (unsigned i = 0; i < 3; ++i) {
    const Vec3<float> ci = (V[(i + 1) % 3] - P).cross(V[(i + 2) % 3] - P);
    out[i] = ci.length() / (n.dot(ci) > 0.0f ? N : -N);
  }
}

void calcBaryCoords(const Vec3<float>& point, unsigned int triangle, MeshCPtr mesh, Vec3<float>& out) {
  // out is left unchanged for a null mesh or an id out of range.
  if (!mesh || triangle >= mesh->triangleSlots()) return;
  const Vec3<unsigned>& tr = mesh->triangle(triangle);
  calcBaryCoords(point, mesh->point(tr.x), mesh->point(tr.y), mesh->point(tr.z), out, 1.0f);
}

void computePointUVFromTriangle(MeshCPtr mesh, unsigned int unit, const unsigned int& triangle,
                                const Vec3<float>& point, Vec2<float>& uv, Vec3<float>& bary, float eps) {
  if (!mesh || triangle >= mesh->triangleSlots()) return;
  const IRawMesh& m = *mesh;
  const Vec3<unsigned>& tr = m.triangle(triangle);
  calcBaryCoords(point, m.point(tr.x), m.point(tr.y), m.point(tr.z), bary, eps);
  const unsigned e0 = 3 * triangle;
  const unsigned e1 = IRawMesh::nextEdge(e0);
  const unsigned e2 = IRawMesh::nextEdge(e1);
  const Vec2<float>* T0 = detail::cornerTexCoord(m, e0, unit);
  const Vec2<float>* T1 = detail::cornerTexCoord(m, e1, unit);
  const Vec2<float>* T2 = detail::cornerTexCoord(m, e2, unit);
  // bary is already written at this point; only uv keeps its previous value when a corner has no
  // coordinate.
  if (!T0 || !T1 || !T2) return;
  uv.x = bary.z * T2->x + (bary.y * T1->x + bary.x * T0->x);
  uv.y = bary.z * T2->y + (bary.y * T1->y + bary.x * T0->y);
}

// y wins only when strictly largest, and x wins a tie with z: (2,2,1) gives 0, (1,2,2) gives 2 and
// three equal values give 0.
int getMaxIdx(const Vec3<float>& v) {
  if (v.y > v.x && v.y > v.z) return 1;
  return v.x < v.z ? 2 : 0;
}

// Ties resolve as in getMaxIdx: (1,1,2) gives 0 and (2,1,1) gives 2.
int getMinIdx(const Vec3<float>& v) {
  if (v.y < v.x && v.y < v.z) return 1;
  return v.x > v.z ? 2 : 0;
}

}  // namespace orbRawMeshTools
