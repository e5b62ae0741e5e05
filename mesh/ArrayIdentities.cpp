/*
 * Turns constant names and GUID texts into ArrayID objects and hands them out by reference, looked
 * up by a single key or by a family and texture unit. Both identity lookups read a table that is
 * filled as a whole at the first valid request, while guidText and baseName read the constant data
 * directly and build nothing. Enum values serve as row indexes, so the row order here must follow
 * the enumerator values. Each lookup checks its key before indexing, so an out-of-range value
 * never reads past an array.
 */
#include "orbuv/mesh/ArrayIdentities.h"

#include <array>

namespace orb::uv::arrays {

namespace {

// Constant data: names and braced GUIDs. The ArrayID objects are built from it on first use
// (function-local statics), so no order of static initialisation matters.
struct SingleEntry {
  const char* name;
  const char* guid;
};

// Row i belongs to the Single whose value is i. A surplus row does not compile, but a missing one
// does: it leaves null pointers that the Table constructor would pass on.
constexpr SingleEntry kSingles[kNumSingle] = {
    {"UVPointToPointMap", "{301DD33C-5B89-4B5C-BE6A-DE23A2120AE1}"},
    {"EdgeWeights", "{31A38D3B-D0D5-4A8F-9B8A-07C66C1E3EAA}"},
    {"Triangle2DPositions", "{50B74AD3-FE3C-40C2-9379-04D222903BC1}"},
    {"Triangle2DRotations", "{B308CA32-8CF5-49F7-B3C7-74E354048371}"},
    {"UVPointMappedIndex0", "{58F8A12B-108A-4E74-AFE1-B220CAE22A73}"},
    {"UVPointScalar", "{48CF6DCD-A9EA-46CE-B570-B48357C97A61}"},
    {"PointGeodesicValue", "{D691F8A2-5F31-4220-B00B-65B198600F06}"},
    {"PointPredecessor", "{6934E3A3-C5A3-4C3D-B611-BAF5F6C3B002}"},
};

// One name shared by all texture units, with a separate GUID for each unit.
struct FamilyEntry {
  const char* name;
  // Indexed by texture unit. A list that is too short still compiles and ends in null pointers.
  const char* guids[kNumTextureUnits];
};

// Row f belongs to the Family whose value is f: row 1 with unit 2 gives the third GUID of
// SegmentationEdges. Reordering rows without the enum would swap identities silently.
constexpr FamilyEntry kFamilies[kNumFamilies] = {
    {"UVTriangles",
     {"{5CEB953E-A23E-4F0C-81E9-381A03DA936C}", "{25E07CDC-426A-43AD-B804-3117CBE46F3C}",
      "{ECE2A770-FC06-4C3C-9619-4DC69D32B2A5}", "{F7B254B4-BA7E-4188-BB4A-60E97824AC03}",
      "{8A4A8803-1C8D-44D0-90F2-6A67884BC8A1}", "{BBE120A4-7005-442B-9AD6-1261A24EDC5E}",
      "{C1230947-E355-417B-BFAD-E50C8C82E849}", "{25E335D2-9549-4C8B-9B19-CABDD1149D70}"}},
    {"SegmentationEdges",
     {"{C91D88F2-DF59-4BFD-982D-55B032106C6E}", "{DD14C7C9-A13C-46FD-B6DB-1099AE73FB91}",
      "{8C253F79-DC95-4C18-8508-8DD9BA9CCB1F}", "{209F7CEF-B782-44C3-A8E3-35D5E4FA82AA}",
      "{7D19641A-62A2-4094-9330-21671125B3D8}", "{62CFDB81-1FFB-4BE8-B35C-B1EC1091368A}",
      "{07357B1E-D9D4-489C-A70B-17C70A0C8133}", "{7FFB56E3-2879-40F3-ADA9-001A38A23739}"}},
    {"SegmentationEdgeBackRefs",
     {"{2D47A7DC-3498-4CC6-BE11-1FA61C39AAF1}", "{4FC2D60A-E8BF-4782-8DA4-040EED616476}",
      "{68E1AD28-952D-4ABB-933C-2F253649EA9A}", "{F3C2447D-277E-4E62-94DC-7F91540BE696}",
      "{37BBFCC4-7478-4A07-B07C-3130BBADE6E2}", "{331BEE3F-7392-42E9-B53A-C5C98EF7AD55}",
      "{ACCB86CF-3BAE-4B8E-B838-179B04A16D36}", "{DA352BFE-48DE-4C9D-975D-72C14F44136D}"}},
    {"SegmentationEdgeToEdgeBackRefs",
     {"{C69DBE86-3053-4449-BE12-E517AC5ADAC3}", "{13FE2F97-B59D-4F7B-9B2D-70CB2577B813}",
      "{615746EA-3AA7-434C-A582-C743E8048CA3}", "{3801AA82-F753-46B2-A449-9C507E774A0B}",
      "{4743E1A5-9DD1-4902-A4FD-F77030C72545}", "{DE95FF21-0008-49A1-8E72-9571767185B7}",
      "{40F05F40-162B-4908-8CB3-5285AE5D0734}", "{1363E3EB-87A1-41A2-92B1-BABD6318845C}"}},
    {"SegmentationEdgeFeatures",
     {"{4D6935C7-45DB-413A-95D0-A3C6AABF78BE}", "{007CD2CA-BB0A-461B-A563-B4B3DA463363}",
      "{4EA8C467-B3BB-4724-98A6-C6F16CC90E39}", "{041FEC97-27DB-4F0F-B191-A42AC49D0EBF}",
      "{255A225A-660E-4C3F-A26B-ECBCBA940453}", "{0EFD840D-C71E-4617-B45B-0CF9A949387B}",
      "{C1AC9679-C2D2-4C65-A8A5-5DF2CA138707}", "{2A406EC2-1AFB-4FAC-BE6C-25CC61539420}"}},
    {"GeodesicDistances",
     {"{DAACC832-E3CD-4A7F-988C-9936B38B0047}", "{DD817409-6952-4B89-B265-DABCD44761F0}",
      "{F396D7C6-FB0B-4E92-84AD-57D6400F0CFA}", "{A7A5E03B-06DE-4434-81C0-72554C38F02E}",
      "{FEAE5AB0-B129-434D-B42B-7B34E1724A92}", "{97B0EAA6-2879-4153-92C7-375F2AC86DCD}",
      "{D46E0EF1-966E-4008-83C5-E9D1F675F035}", "{3A6BBFC6-B474-4376-B5A6-B63EDB02ACCA}"}},
    {"UVPointFeatures",
     {"{93877AB7-46CA-4CA2-BA8F-865D7EDFB1BC}", "{5991D163-B694-44D8-932A-56DD8B591E9F}",
      "{309B8ABE-4F8C-4B2A-9A12-73CBC582276C}", "{B54E9767-2DF7-42E3-BEE4-2A40DA8795B5}",
      "{529B91AB-F0D5-4752-A9D5-AF8C2BEC00BB}", "{93238F08-C0C2-4417-A3D0-19F8000A81EF}",
      "{10449B41-60AD-4B76-B2B0-EDF6E54216CB}", "{0E581390-11C8-4160-B8EA-2CD9CD74BF8A}"}},
    {"NormalDeviations",
     {"{846A07E3-6AF8-4B90-A861-BA44EDB6208D}", "{F76E626C-9577-468D-A90B-A34FEB21851D}",
      "{A4068383-0492-4D59-B440-F067F0EDF87E}", "{6EA4AF33-129B-458B-A848-56697B4418B3}",
      "{12788A93-39F0-415B-9C06-9114EF18AE88}", "{5818B7BE-5E9B-4994-A6D1-C8BBA3A0C706}",
      "{575E8053-54FE-44D5-A918-3356364334D3}", "{05BF0F49-AC07-44DB-B119-58299A0C49DC}"}},
    {"TriangleFeatureDistances",
     {"{393B46EC-D385-40A9-8181-3337AEB96A5B}", "{3A074325-54BF-4BD3-8E9E-50F61D530ACC}",
      "{0FBEBD41-57E1-4312-B56D-07F7A4625603}", "{CF917538-3A0A-4F84-B453-4B53CC1D1044}",
      "{303C6A00-BABD-4FC5-A588-C9BCA9A95E6F}", "{A96E33CA-34AD-4AC0-85F1-17696541AE7D}",
      "{E6CA093E-78E3-46DB-A8CB-27F577914F5C}", "{DB3F5ED7-2955-4F16-B815-EC8FE93865D8}"}},
    {"TriangleDistortion",
     {"{9A56545F-558F-428D-AEA6-812D1BF5AD55}", "{ABCDD930-EA2B-4E09-93B7-5560A198374D}",
      "{70C49DF2-B79E-4436-B0DD-100F2E004ADA}", "{399BE2C5-8E58-4519-9349-7452B5319E3D}",
      "{72279DD9-F9D7-4FE1-9C3A-7EBE554BF755}", "{D034317F-2FEB-4246-B68C-C37FA33A4500}",
      "{A23A3C8F-D3ED-42B7-A006-2691F41D568A}", "{CBC9AE54-F87F-45FD-BEB4-66DDC357D38D}"}},
    {"TriangleAtlas",
     {"{A25853C8-2A54-4119-969F-BA7DE0536DAB}", "{C3E7506C-4E36-446D-B597-252938A51E9B}",
      "{A07AAD8A-2C0D-403A-B56C-F03E93E681E1}", "{E3C3510E-A35C-4EB4-B590-878D5F715653}",
      "{979C9915-5E1E-4A49-B4B5-B7CC489E4768}", "{F6E561D1-2754-4F7B-B9F6-AFBFF98E6B3B}",
      "{FD7A1BDA-35B8-4571-A2F9-BBB8EC1432ED}", "{1B66ACC1-339D-4842-AC26-D8073A636481}"}},
};

// Passed as the third ArrayID argument for singles and families alike.
constexpr int kFlag = 1;

// Owns the identities by value; the references returned by the identity lookups point into it, so
// it must not change once built.
struct Table {
  std::array<ArrayID, kNumSingle> singles;
  std::array<std::array<ArrayID, kNumTextureUnits>, kNumFamilies> families;

  // The arrays start with default-constructed ArrayIDs, and the loops then overwrite every slot.
  Table() {
    for (unsigned i = 0; i < kNumSingle; ++i)
      singles[i] = ArrayID(orb::geometry::WydUuid(kSingles[i].guid), QVXString(kSingles[i].name), kFlag);
    // The unit is appended to the family name, so the identities of a family differ in name as
    // well as in GUID. For f = 0 and u = 3 the name comes from "UVTriangles" and 3, the GUID from
    // the fourth entry of that row.
    for (unsigned f = 0; f < kNumFamilies; ++f)
      for (unsigned u = 0; u < kNumTextureUnits; ++u)
        families[f][u] = ArrayID(orb::geometry::WydUuid(kFamilies[f].guids[u]),
                                 QVXString(kFamilies[f].name).appended(u), kFlag);
  }
};

// If the constructor throws, the static stays uninitialised and the next call tries again.
const Table& table() {
  static const Table t;  // built once, thread-safe, on first use
  return t;
}

}  // namespace

// Out-of-range requests (a texture unit of 8 or more) get the null identity: no array is stored
// under it, so every lookup, has, create and delete with it fails cleanly.
const ArrayID& nullIdentity() {
  // Kept apart from the table, so a refused request does not build it, and every refusal returns
  // the same object.
  static const ArrayID none;
  return none;
}

// Both branches of the conditional are const lvalues, so the reference binds to the stored object;
// a branch that yielded a value would leave it dangling.
const ArrayID& identity(Single which) {
  const unsigned i = static_cast<unsigned>(which);
  return i < kNumSingle ? table().singles[i] : nullIdentity();
}

// Both indexes are tested before either is used: unit 7 is the last one accepted, and unit 8 gets
// the null identity even with a valid family.
const ArrayID& identity(Family family, unsigned unit) {
  const unsigned f = static_cast<unsigned>(family);
  return f < kNumFamilies && unit < kNumTextureUnits ? table().families[f][unit] : nullIdentity();
}

// Out of range gives an empty string, not a null pointer, so the result can be read as text
// without a check. It points to static storage and must not be freed.
const char* guidText(Single which) {
  const unsigned i = static_cast<unsigned>(which);
  return i < kNumSingle ? kSingles[i].guid : "";
}
const char* guidText(Family family, unsigned unit) {
  const unsigned f = static_cast<unsigned>(family);
  return f < kNumFamilies && unit < kNumTextureUnits ? kFamilies[f].guids[unit] : "";
}
// The name without the unit number, unlike the name inside the family's ArrayID.
const char* baseName(Family family) {
  const unsigned f = static_cast<unsigned>(family);
  return f < kNumFamilies ? kFamilies[f].name : "";
}
// For a single this is the complete name its ArrayID was built with, since nothing is appended.
const char* baseName(Single which) {
  const unsigned i = static_cast<unsigned>(which);
  return i < kNumSingle ? kSingles[i].name : "";
}

}  // namespace orb::uv::arrays
