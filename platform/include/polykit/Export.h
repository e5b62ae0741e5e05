#pragma once

// Symbol export for the platform library (built as a shared library with hidden visibility).
#if defined(_WIN32)
#if defined(POLYKIT_BUILDING)
#define POLYKIT_API __declspec(dllexport)
#else
#define POLYKIT_API __declspec(dllimport)
#endif
#else
#define POLYKIT_API __attribute__((visibility("default")))
#endif

// Checked in test builds, free in builds made with NDEBUG: element access "without any test".
#include <cassert>
#define POLYKIT_ASSERT(cond) assert(cond)
