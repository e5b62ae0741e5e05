/*
 * Decides whether two UV triangles overlap from orientation signs alone, without computing
 * intersection points. The mesh entry point reads both triangles and turns them counter-clockwise;
 * the core then places p1 against the three edges of the second triangle and rotates that
 * triangle's corners, so that one edge routine and one vertex routine serve every region outside
 * it.
 */
#include "orbuv/tools/TriangleOverlap.h"

#include "orbuv/mesh/IUVMesh.h"
#include "tools/TriangleOverlapDetail.h"

namespace orb::uv::utils {

using V2 = orb::math::Vec2<float>;

namespace {

inline float orient(const V2& a, const V2& b, const V2& c) { return detail::orient2D(a, b, c); }

// p1 lies outside the second triangle beyond one of its edges (r2 p2 is the edge it may cross).
inline bool edgeCase(const V2& P1, const V2& Q1, const V2& R1, const V2& P2, const V2&, const V2& R2) {
  if (orient(R2, P2, Q1) > 0.0f) {
    if (orient(P1, P2, Q1) > 0.0f) return orient(P1, Q1, R2) > 0.0f;
    // P1 Q1 passes the edge on P2's side, so the triangles can only meet if P2 lies inside the
    // first one.
    return orient(Q1, R1, P2) > 0.0f && orient(R1, P1, P2) > 0.0f;
  }
  if (orient(R2, P2, R1) > 0.0f)
    return orient(P1, P2, R1) > 0.0f && (orient(P1, R1, R2) > 0.0f || orient(Q1, R1, R2) > 0.0f);
  return false;
}

// p1 lies in the region beyond the vertex p2 of the second triangle.
inline bool vertexCase(const V2& P1, const V2& Q1, const V2& R1, const V2& P2, const V2& Q2, const V2& R2) {
  if (orient(R2, P2, Q1) > 0.0f) {
    if (orient(R2, Q2, Q1) < 0.0f) {
      if (orient(P1, P2, Q1) > 0.0f) return orient(P1, Q2, Q1) < 0.0f;
      return orient(P1, P2, R1) > 0.0f && orient(Q1, R1, P2) > 0.0f;
    }
    return orient(P1, Q2, Q1) < 0.0f && orient(R2, Q2, R1) < 0.0f && orient(Q1, R1, Q2) > 0.0f;
  }
  if (orient(R2, P2, R1) > 0.0f) {
    if (orient(Q1, R1, R2) > 0.0f) return orient(P1, P2, R1) > 0.0f;
    return orient(Q1, R1, Q2) > 0.0f && orient(R2, R1, Q2) > 0.0f;
  }
  return false;
}

}  // namespace

bool ccwTriangleOverlap2D(const V2& p1, const V2& q1, const V2& r1, const V2& p2, const V2& q2,
                          const V2& r2) {
  if (orient(p2, q2, p1) > 0.0f) {
    if (orient(q2, r2, p1) > 0.0f) {
      if (orient(r2, p2, p1) > 0.0f) return true;
      return edgeCase(p1, q1, r1, p2, q2, r2);
    }
    // The rotation puts the failed edge q2 r2 in the R2 P2 slot: with (0,0), (4,0), (0,4), p1 =
    // (5,1) fails only that edge.
    if (orient(r2, p2, p1) > 0.0f) return edgeCase(p1, q1, r1, r2, p2, q2);
    return vertexCase(p1, q1, r1, p2, q2, r2);
  }
  // Two failed edges settle the region, here the one beyond q2; the corner shared by the failed
  // edges is passed as R2.
  if (!(orient(q2, r2, p1) > 0.0f)) return vertexCase(p1, q1, r1, r2, p2, q2);
  if (orient(r2, p2, p1) > 0.0f) return edgeCase(p1, q1, r1, q2, r2, p2);
  return vertexCase(p1, q1, r1, q2, r2, p2);
}

bool triangleTriangleOverlap2D(std::shared_ptr<const IUVMesh> mesh, unsigned int a, unsigned int b,
                               unsigned int unit, bool ignoreDegenerate) {
  if (!mesh || !mesh->hasTexCoords(unit)) return false;
  V2 ta[3], tb[3];
  if (!detail::readUVTriangle(*mesh, a, unit, ta) || !detail::readUVTriangle(*mesh, b, unit, tb))
    return false;
  if (ignoreDegenerate && (orient(ta[0], ta[1], ta[2]) == 0.0f || orient(tb[0], tb[1], tb[2]) == 0.0f))
    return false;
  // The core reads a positive sign as the inner side, which holds only for counter-clockwise
  // corners.
  detail::makeCounterClockwise(ta);
  detail::makeCounterClockwise(tb);
  return ccwTriangleOverlap2D(ta[0], ta[1], ta[2], tb[0], tb[1], tb[2]);
}

}  // namespace orb::uv::utils
