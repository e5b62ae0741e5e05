// Unwraps the triangles of a small OBJ file (v and f lines) with the installed library:
//   consumer <mesh.obj>   prints the library version, the chart count and the result word.
#include <orbuv/mesh/UVMesh.h>
#include <orbuv/unwrap/Unwrapper.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  auto mesh = std::make_shared<orb::uv::UVMesh>();
  std::ifstream in(argc > 1 ? argv[1] : "");
  for (std::string line, tag; std::getline(in, line);) {
    std::istringstream s(line);
    float x, y, z;
    unsigned a, b, c;
    if (s >> tag && tag == "v" && s >> x >> y >> z) mesh->addPoint({x, y, z});
    // "f 1/1 2/2 3/3": the point index is the number before the first '/'.
    if (tag == "f" && s >> a && s.ignore(64, ' ') >> b && s.ignore(64, ' ') >> c)
      mesh->addTriangle(a - 1, b - 1, c - 1);
  }
  if (mesh->numTriangles() == 0) return std::fprintf(stderr, "consumer: no triangles read\n"), 1;
  mesh->createChartIdxArray(0);  // kept after the run: the charts it found
  const unsigned result = orb::uv::Unwrapper::unwrap(mesh, 0, orb::uv::UnwrapSettings{}, {}, nullptr);
  std::set<unsigned> charts;
  for (unsigned t : mesh->triangles()) charts.insert(mesh->getChartIdx(t, 0));
  std::printf("orbuv %s: %zu chart(s), result 0x%x\n", orb::uv::libraryVersion(), charts.size(), result);
  return result == orb::uv::UnwrapSuccess ? 0 : 1;
}
