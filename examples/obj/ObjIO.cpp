#include "obj/ObjIO.h"

#include <tiny_obj_loader.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace orb::obj {

namespace {

using orb::geometry::IRawMesh;
using orb::geometry::kInvalidId;
using orb::geometry::kNumTextureUnits;
using orb::geometry::Vec2f;
using orb::geometry::Vec3f;
using orb::geometry::Vec3u;

bool fail(std::string* err, const std::string& message) {
  if (err) *err = message;
  return false;
}

// Reads the whole file; false with a message when it is missing, not a regular file or unreadable.
bool readFile(const std::string& path, std::string& text, std::string* err) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status))
    return fail(err, "Cannot read OBJ file '" + path + "': the file does not exist");
  if (!std::filesystem::is_regular_file(status))
    return fail(err, "Cannot read OBJ file '" + path + "': not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(err, "Cannot open OBJ file '" + path + "': " + std::strerror(errno));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fail(err, "Cannot read OBJ file '" + path + "': read error");
  text = buffer.str();
  return true;
}

void appendFloat(std::string& out, float v) {
  // Shortest text that reads back to the same float, independent of the C locale.
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, res.ptr);
}

void appendUnsigned(std::string& out, unsigned v) {
  char buf[16];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, res.ptr);
}

bool readObjImpl(const std::string& path, orb::geometry::RawMesh& mesh, std::string* err) {
  std::string text;
  if (!readFile(path, text, err)) return false;
  if (text.find('\0') != std::string::npos)
    return fail(err, "Cannot parse OBJ file '" + path + "': not a text file");

  // Parsing from memory with an empty material text ignores "mtllib" lines: only geometry is read.
  tinyobj::ObjReaderConfig config;
  config.triangulate = false;  // polygons are fanned below, with their corner order kept
  config.vertex_color = false;
  tinyobj::ObjReader reader;
  if (!reader.ParseFromString(text, std::string(), config)) {
    std::string why = reader.Error();
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
    return fail(err, "Cannot parse OBJ file '" + path + "': " + (why.empty() ? "parse error" : why));
  }

  const tinyobj::attrib_t& attrib = reader.GetAttrib();
  const std::size_t numVertices = attrib.vertices.size() / 3;
  const std::size_t numTexCoords = attrib.texcoords.size() / 2;
  if (numVertices == 0) return fail(err, "Cannot parse OBJ file '" + path + "': no vertex found");
  if (numVertices >= kInvalidId || numTexCoords >= kInvalidId)
    return fail(err, "Cannot read OBJ file '" + path + "': too many vertices");

  // Check every face before the mesh is touched, so a failure leaves it as it was.
  std::size_t numTriangles = 0;
  std::size_t face = 0;
  for (const tinyobj::shape_t& shape : reader.GetShapes()) {
    const tinyobj::mesh_t& m = shape.mesh;
    std::size_t corners = 0;
    for (unsigned char n : m.num_face_vertices) corners += n;
    // The reader stores corner counts in a byte: a face with more than 255 corners breaks the count.
    if (corners != m.indices.size())
      return fail(err, "Cannot parse OBJ file '" + path + "': a face has more than 255 corners");
    for (unsigned char n : m.num_face_vertices) {
      ++face;
      if (n >= 3) numTriangles += n - 2;
    }
    for (const tinyobj::index_t& idx : m.indices) {
      if (idx.vertex_index < 0 || static_cast<std::size_t>(idx.vertex_index) >= numVertices)
        return fail(err, "Cannot read OBJ file '" + path + "': a face names vertex " +
                             std::to_string(static_cast<long long>(idx.vertex_index) + 1) + " of " +
                             std::to_string(numVertices));
      if (idx.texcoord_index < -1 ||
          (idx.texcoord_index >= 0 && static_cast<std::size_t>(idx.texcoord_index) >= numTexCoords))
        return fail(err, "Cannot read OBJ file '" + path + "': a face names texture coordinate " +
                             std::to_string(static_cast<long long>(idx.texcoord_index) + 1) + " of " +
                             std::to_string(numTexCoords));
    }
  }
  if (numTriangles >= kInvalidId) return fail(err, "Cannot read OBJ file '" + path + "': too many faces");

  mesh.clear();
  mesh.reservePoints(static_cast<unsigned>(numVertices));
  for (std::size_t i = 0; i < numVertices; ++i)
    mesh.addPoint(Vec3f(attrib.vertices[3 * i], attrib.vertices[3 * i + 1], attrib.vertices[3 * i + 2]));
  const bool withTexCoords = numTexCoords > 0;
  if (withTexCoords) {
    mesh.createTexCoords(0);
    for (std::size_t i = 0; i < numTexCoords; ++i)
      mesh.addTexCoord(Vec2f(attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1]), 0);
  }
  mesh.reserveTriangles(static_cast<unsigned>(numTriangles));

  auto texId = [](const tinyobj::index_t& idx) {
    return idx.texcoord_index < 0 ? kInvalidId : static_cast<unsigned>(idx.texcoord_index);
  };
  for (const tinyobj::shape_t& shape : reader.GetShapes()) {
    const tinyobj::mesh_t& m = shape.mesh;
    std::size_t first = 0;
    for (unsigned char n : m.num_face_vertices) {
      // Fan around the first corner: (c0, ci, ci+1).
      for (unsigned i = 1; i + 1 < n; ++i) {
        const tinyobj::index_t& a = m.indices[first];
        const tinyobj::index_t& b = m.indices[first + i];
        const tinyobj::index_t& c = m.indices[first + i + 1];
        const unsigned t =
            mesh.addTriangle(static_cast<unsigned>(a.vertex_index), static_cast<unsigned>(b.vertex_index),
                             static_cast<unsigned>(c.vertex_index));
        if (t == kInvalidId) {
          mesh.clear();
          return fail(err, "Cannot read OBJ file '" + path + "': a face could not be added");
        }
        if (withTexCoords) mesh.setTexCoordIndices(t, Vec3u(texId(a), texId(b), texId(c)), 0);
      }
      first += n;
    }
  }
  return true;
}

bool writeObjImpl(const std::string& path, const IRawMesh& mesh, unsigned texUnit, std::string* err) {
  if (texUnit >= kNumTextureUnits)
    return fail(err, "Cannot write OBJ file '" + path + "': texture unit " + std::to_string(texUnit) +
                         " does not exist (units 0 to 7)");

  // Dense 1-based numbers for the valid points and texture coordinates.
  std::vector<unsigned> pointNumber(mesh.pointSlots(), 0);
  unsigned numPoints = 0;
  std::string out = "# OBJ written by orbuv\n";
  out.reserve(64 + 40u * (mesh.pointSlots() + mesh.triangleSlots()));
  for (unsigned p : mesh.points()) {
    pointNumber[p] = ++numPoints;
    const Vec3f& v = mesh.point(p);
    out += "v ";
    appendFloat(out, v.x);
    out += ' ';
    appendFloat(out, v.y);
    out += ' ';
    appendFloat(out, v.z);
    out += '\n';
  }

  const bool withTexCoords = mesh.hasTexCoords(texUnit);
  std::vector<unsigned> texNumber(withTexCoords ? mesh.texCoordSlots(texUnit) : 0, 0);
  if (withTexCoords) {
    unsigned numTex = 0;
    for (auto it = mesh.texCoordStart(texUnit); it.valid(); ++it) {
      texNumber[*it] = ++numTex;
      const Vec2f& uv = mesh.texCoord(*it, texUnit);
      out += "vt ";
      appendFloat(out, uv.x);
      out += ' ';
      appendFloat(out, uv.y);
      out += '\n';
    }
  }
  const std::size_t numIndexTriples = withTexCoords ? mesh.meshData().texCoords[texUnit].indices.size() : 0;

  for (unsigned t : mesh.triangles()) {
    const Vec3u& tri = mesh.triangle(t);
    const unsigned corners[3] = {tri.x, tri.y, tri.z};
    for (unsigned c : corners)
      if (c >= pointNumber.size() || pointNumber[c] == 0)
        return fail(err, "Cannot write OBJ file '" + path + "': triangle " + std::to_string(t) +
                             " uses point " + std::to_string(c) + ", which does not exist");
    unsigned tex[3] = {0, 0, 0};
    bool cornerTex = withTexCoords && t < numIndexTriples;
    if (cornerTex) {
      const Vec3u& ids = mesh.texCoordTriIndices(t, texUnit);
      const unsigned idList[3] = {ids.x, ids.y, ids.z};
      for (int k = 0; k < 3 && cornerTex; ++k) {
        if (idList[k] < texNumber.size() && texNumber[idList[k]] != 0)
          tex[k] = texNumber[idList[k]];
        else
          cornerTex = false;
      }
    }
    out += 'f';
    for (int k = 0; k < 3; ++k) {
      out += ' ';
      appendUnsigned(out, pointNumber[corners[k]]);
      if (cornerTex) {
        out += '/';
        appendUnsigned(out, tex[k]);
      }
    }
    out += '\n';
  }

  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return fail(err, "Cannot write OBJ file '" + path + "': " + std::strerror(errno));
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) return fail(err, "Cannot write OBJ file '" + path + "': write error");
  return true;
}

}  // namespace

bool readObj(const std::string& path, orb::geometry::RawMesh& mesh, std::string* err) {
  try {
    return readObjImpl(path, mesh, err);
  } catch (const std::exception& e) {
    return fail(err, "Cannot read OBJ file '" + path + "': " + e.what());
  } catch (...) {
    return fail(err, "Cannot read OBJ file '" + path + "': unknown error");
  }
}

bool writeObj(const std::string& path, const orb::geometry::IRawMesh& mesh, unsigned texUnit,
              std::string* err) {
  try {
    return writeObjImpl(path, mesh, texUnit, err);
  } catch (const std::exception& e) {
    return fail(err, "Cannot write OBJ file '" + path + "': " + e.what());
  } catch (...) {
    return fail(err, "Cannot write OBJ file '" + path + "': unknown error");
  }
}

}  // namespace orb::obj
