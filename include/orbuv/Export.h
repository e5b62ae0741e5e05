#pragma once

// Symbol export for the unwrapping library (a shared library with hidden visibility by default).
#if defined(_WIN32)
#if defined(ORBUV_BUILDING)
#define ORBUV_API __declspec(dllexport)
#else
#define ORBUV_API __declspec(dllimport)
#endif
#else
#define ORBUV_API __attribute__((visibility("default")))
#endif

namespace orb::uv {
// Library version text, "major.minor.patch".
ORBUV_API const char* libraryVersion();
}  // namespace orb::uv
