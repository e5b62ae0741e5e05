#pragma once

#include <polykit/RawMesh.h>

#include <string>

namespace orb::obj {

// Reads points, triangulated faces (polygons become fans around their first corner) and texture
// coordinates (into texUnit, with per-corner indices; corners without one get none) into mesh,
// replacing its content. Only `v`, `vt`, `vn` and `f` lines are read; comments, empty lines and other
// statements (groups, objects, materials, lines, points) are skipped. A UTF-8 byte-order mark at the
// start is skipped; lines may end in LF, CRLF or CR.
//
// The reading is strict: the file is refused, with a message in *err that names the file, the line
// and what was expected, when
//   - texUnit is 8 or more, the file cannot be opened, holds a NUL byte or holds no vertex;
//   - a coordinate is not a number (`abc`, `-`, `1,5`, `0x1`), is not finite (`nan`, `inf`) or does
//     not fit a float (`1e39`; numbers too small for a float read as zero), or a `v` line has fewer
//     than 3 or more than 7 numbers, a `vt` line none or more than 3;
//   - a face corner is not `v`, `v/vt`, `v/vt/vn` or `v//vn` with whole-number indices (`1.5`, `1a`,
//     `1e3`, `/`, `1///`), an index is 0, a positive index is beyond the file's vertices (texture
//     coordinates, normals), however large it is written, a relative index (-1 is the last one so
//     far) reaches before the first, or a face has fewer than 3 corners.
// On failure mesh is left unchanged. Never throws.
bool readObj(const std::string& path, orb::geometry::RawMesh& mesh, std::string* err = nullptr,
             unsigned texUnit = 0);

// The OBJ text of the valid points, the valid triangles and the texture coordinates of texUnit
// (per-corner indices; a triangle with a corner without a valid coordinate is written without them),
// with ids renumbered densely. Numbers are written in the shortest form that reads back to the same
// float. False with a message in *err (text is then unspecified) when texUnit is 8 or more, a triangle
// names a missing point, or a written point or texture coordinate is not finite: an OBJ never holds
// `inf` or `nan`. Never throws.
bool formatObj(const orb::geometry::IRawMesh& mesh, unsigned texUnit, std::string& text,
               std::string* err = nullptr);

// Writes formatObj's text to path atomically (see AtomicFile): path ends with the complete file or
// as it was, also when path is the file the mesh was read from. False with a message in *err that
// names the path and the cause (formatObj's refusals, a missing or read-only folder, a full disk, a
// file size limit). Never throws.
bool writeObj(const std::string& path, const orb::geometry::IRawMesh& mesh, unsigned texUnit = 0,
              std::string* err = nullptr);

}  // namespace orb::obj
