// The LV2 plug-in under the realtime test host's interposer: its DSP binary,
// loaded as an LV2 host loads it, runs a long and varied session on an audio
// thread of its own, and every allocation, release, lock, wait and system
// call made inside run() counts as a violation. The session changes every
// control between blocks (with values out of range and NaN among them), runs
// blocks of 0 to 4096 frames in place and apart, deactivates and activates
// again (the first run after that restarts the voices), at several rates.
//
//   lv2_realtime_host DSP_BINARY
//
// Exit 0 when no violation was seen.
#include "core/ParameterTable.h"
#include "tests/realtime/Interpose.h"
#include "tests/support/Lcg.h"

#include <dlfcn.h>

#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr std::uint32_t kControls = 14;
static_assert(kControls == core::kNumParameters);
constexpr std::uint32_t kMaxBlock = 4096;
// Lowest and highest control values, as the bundle declares them.
constexpr float kLowest[kControls] = {0, 0, 0, -100, 0, 0, 0, -100, 0, 0, 0, 0, 0, 0};
constexpr float kHighest[kControls] = {50, 50, 100, 100, 50, 50, 100, 100, 100, 100, 1, 1, 100, 1};

struct Totals {
  long runs = 0;
  long controlChanges = 0;
  long restarts = 0;
  double audioSeconds = 0.0;
};

void session(const LV2_Descriptor* descriptor, Totals& totals, bool& instantiated) {
  qe::test::Lcg random(20241222);
  // Everything the runs touch is made before the first marked call.
  std::vector<float> in[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
  std::vector<float> out[2] = {std::vector<float>(kMaxBlock), std::vector<float>(kMaxBlock)};
  float controls[kControls] = {12.5f, 37.5f, 20, -70, 7.5f, 27.5f, 30, -50, 50, 50, 1, 1, 0, 1};
  constexpr double kSecondsPerRate = 60.0;
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    LV2_Handle handle = descriptor->instantiate(descriptor, rate, "", nullptr);
    if (!handle) {
      instantiated = false;
      return;
    }
    for (std::uint32_t port = 0; port < kControls; ++port)
      descriptor->connect_port(handle, port, &controls[port]);
    descriptor->activate(handle);
    double frames = 0.0;
    while (frames < kSecondsPerRate * rate) {
      const std::uint32_t size = random.next() % 8 == 0 ? 0 : 1 + random.next() % kMaxBlock;
      for (std::uint32_t i = 0; i < size; ++i) {
        in[0][i] = 2.0f * random.unit() - 1.0f;
        in[1][i] = 2.0f * random.unit() - 1.0f;
      }
      const int changes = static_cast<int>(random.next() % 4);
      for (int c = 0; c < changes; ++c) {
        const std::uint32_t port = random.next() % kControls;
        const std::uint32_t kind = random.next() % 16;
        float value = kLowest[port] + (kHighest[port] - kLowest[port]) * random.unit();
        if (kHighest[port] == 1.0f) value = (random.next() & 1) ? 1.0f : 0.0f;
        if (kind == 0) value = std::numeric_limits<float>::quiet_NaN();
        if (kind == 1) value = kHighest[port] * 3.0f + 1.0f;
        if (kind == 2) value = -std::numeric_limits<float>::infinity();
        controls[port] = value;
        ++totals.controlChanges;
      }
      if (random.next() % 200 == 0) {
        descriptor->deactivate(handle);
        descriptor->activate(handle);
        ++totals.restarts;
      }
      const bool inPlace = random.next() % 2 == 0;
      for (int c = 0; c < 2; ++c) {
        descriptor->connect_port(handle, 14 + c, in[c].data());
        descriptor->connect_port(handle, 16 + c, inPlace ? in[c].data() : out[c].data());
      }
      rtMarkAudio("run");
      descriptor->run(handle, size);
      rtMarkAudio(nullptr);
      frames += size;
      ++totals.runs;
    }
    descriptor->deactivate(handle);
    descriptor->cleanup(handle);
    totals.audioSeconds += frames / rate;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lv2_realtime_host DSP_BINARY\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto entry = library ? reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(
                             dlsym(library, "lv2_descriptor"))
                       : nullptr;
  const LV2_Descriptor* descriptor = entry ? entry(0) : nullptr;
  if (!descriptor) {
    std::fprintf(stderr, "no LV2 plug-in in %s: %s\n", argv[1], library ? "" : dlerror());
    return 2;
  }
  Totals totals;
  bool instantiated = true;
  std::thread audio(session, descriptor, std::ref(totals), std::ref(instantiated));
  audio.join();
  if (!instantiated) {
    std::fprintf(stderr, "the plug-in could not be instantiated\n");
    return 1;
  }
  std::printf("realtime: %.0f s of audio in %ld runs, %ld control changes, %ld restarts\n",
              totals.audioSeconds, totals.runs, totals.controlChanges, totals.restarts);
  const RtViolationCounts violations = rtReportViolations("run");
  if (totals.restarts == 0) {
    std::fprintf(stderr, "the session did not cover what it should\n");
    return 1;
  }
  return violations.total() > 0 ? 1 : 0;
}
