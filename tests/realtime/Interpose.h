// The interposer of the realtime test host: a shared library that the host links,
// so that its definitions of the C allocation functions, the mutex and condition
// functions and the common system-call wrappers come before the C library's for
// every module the host loads. Each forwards to the C library; on a thread that is
// marked as being inside an audio call it also counts the call as a violation.
#pragma once

#include <cstddef>

#define QE_RT_API extern "C" __attribute__((visibility("default")))

// What was called inside a marked call.
enum RtKind { kRtAllocation = 0, kRtLock = 1, kRtSystemCall = 2, kRtKindCount = 3 };

// Marks this thread as inside `entry` (a string literal naming the audio call), or
// unmarks it with null.
QE_RT_API void rtMarkAudio(const char* entry);
// Violations counted so far, by kind.
QE_RT_API long rtViolations(int kind);
// The first violation: the function called and the marked call it came from.
QE_RT_API const char* rtFirstFunction();
QE_RT_API const char* rtFirstEntry();
