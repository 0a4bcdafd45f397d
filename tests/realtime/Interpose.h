// The interposer of the realtime test host: a shared library that the host links,
// so that its definitions of the C allocation functions, the mutex and condition
// functions and the common system-call wrappers come before the C library's for
// every module the host loads. Each forwards to the C library; on a thread that is
// marked as being inside an audio call it also counts the call as a violation.
#pragma once

#include <cstddef>
#include <cstdio>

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

// Marks this thread for as long as it lives: one audio call of the host's.
class RtAudioCall {
 public:
  explicit RtAudioCall(const char* entry) { rtMarkAudio(entry); }
  ~RtAudioCall() { rtMarkAudio(nullptr); }
  RtAudioCall(const RtAudioCall&) = delete;
  RtAudioCall& operator=(const RtAudioCall&) = delete;
};

// What the host reports at its end: the violations by kind.
struct RtViolationCounts {
  long allocations;
  long locks;
  long systemCalls;
  long total() const { return allocations + locks + systemCalls; }
};

// Prints a line with the violations seen inside `calls` (what the host marked, for
// the reader) and the first of them, and returns them.
inline RtViolationCounts rtReportViolations(const char* calls) {
  const RtViolationCounts counts{rtViolations(kRtAllocation), rtViolations(kRtLock),
                                 rtViolations(kRtSystemCall)};
  std::printf("realtime: inside %s %ld allocations or releases, %ld locks or waits, "
              "%ld system calls",
              calls, counts.allocations, counts.locks, counts.systemCalls);
  if (rtFirstFunction() != nullptr)
    std::printf("; the first: %s inside %s", rtFirstFunction(), rtFirstEntry());
  std::printf("\n");
  return counts;
}
