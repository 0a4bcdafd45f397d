// The realtime test host: loads a module as a host does, runs a long and varied
// session of audio, and counts every allocation, release, lock, wait and system call
// that the module makes while one of its audio calls runs: process,
// processReplacing, setParameter, getParameter and effSetProgram (which hosts send
// from the audio thread too). The session covers every parameter, program changes,
// both voice modes, blocks of 1 to 4096 frames, in place and apart, suspend and
// resume, and several sample rates, on an audio thread of its own.
//
//   realtime_host MODULE [--expect-violations]
//
// Exit 0 when no violation was seen; with --expect-violations (the test of this test,
// against a module made to allocate, lock and make a system call there), exit 0 only
// when violations of all three kinds were seen.
#include "tests/realtime/Interpose.h"
#include "tests/support/Lcg.h"
#include "host/PluginHost.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A host that answers the version request and nothing else, and allocates nothing.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

struct Totals {
  long blocks = 0;
  long parameterChanges = 0;
  long programChanges = 0;
  long suspends = 0;
  double audioSeconds = 0.0;
  bool bothModes[2] = {false, false};
};

constexpr VstInt32 kMaxBlock = 4096;
constexpr VstInt32 kBlockSizes[] = {1, 2, 3, 7, 16, 31, 64, 100, 128, 255, 256, 500,
                                    512, 1000, 1024, 2048, 3000, 4095, 4096};

void session(AEffect* effect, Totals& totals) {
  auto dispatch = [effect](VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                           float opt) { return effect->dispatcher(effect, opcode, index, value, ptr, opt); };
  qe::test::Lcg random(20240611);
  // All buffers made before the first marked call.
  std::vector<float> inLeft(kMaxBlock), inRight(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f};
  constexpr double kSecondsPerRate = 150.0;
  for (float rate : rates) {
    dispatch(vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
    dispatch(vst2::effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(vst2::effSetBlockSize, 0, kMaxBlock, nullptr, 0.0f);
    dispatch(vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
    double frames = 0.0;
    VstInt32 nextParameter = 0;
    while (frames < kSecondsPerRate * rate) {
      const std::uint32_t pick = random.next();
      const VstInt32 size = pick % 4 == 0 ? 1 + static_cast<VstInt32>(random.next() % kMaxBlock)
                                          : kBlockSizes[pick / 4 % std::size(kBlockSizes)];
      for (VstInt32 i = 0; i < size; ++i) {
        inLeft[static_cast<std::size_t>(i)] = 2.0f * random.unit() - 1.0f;
        inRight[static_cast<std::size_t>(i)] = 2.0f * random.unit() - 1.0f;
      }
      // Every parameter in turn, with the switches at both ends, between blocks.
      const int changes = static_cast<int>(random.next() % 4);
      for (int c = 0; c < changes; ++c) {
        const VstInt32 index = nextParameter;
        nextParameter = (nextParameter + 1) % effect->numParams;
        float value = random.unit();
        if (index == 10 || index == 11 || index == 13) value = (random.next() & 1) ? 1.0f : 0.0f;
        if (index == 10) totals.bothModes[value != 0.0f] = true;
        {
          const RtAudioCall marked("setParameter");
          effect->setParameter(effect, index, value);
        }
        {
          const RtAudioCall marked("getParameter");
          (void)effect->getParameter(effect, index);
        }
        ++totals.parameterChanges;
      }
      if (random.next() % 50 == 0) {
        const RtAudioCall marked("effSetProgram");
        dispatch(vst2::effSetProgram, 0, static_cast<VstIntPtr>(random.next() % 16), nullptr, 0.0f);
        ++totals.programChanges;
      }
      if (random.next() % 200 == 0) {
        dispatch(vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
        dispatch(vst2::effMainsChanged, 0, 1, nullptr, 0.0f);
        ++totals.suspends;
      }
      const std::uint32_t how = random.next() % 3;
      float** out = how == 2 ? inputs : outputs;  // in place
      if (how == 0) {
        const RtAudioCall marked("process");
        effect->process(effect, inputs, out, size);
      } else {
        const RtAudioCall marked("processReplacing");
        effect->processReplacing(effect, inputs, out, size);
      }
      frames += size;
      ++totals.blocks;
    }
    totals.audioSeconds += frames / rate;
  }
  dispatch(vst2::effMainsChanged, 0, 0, nullptr, 0.0f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: realtime_host MODULE [--expect-violations]\n");
    return 2;
  }
  const bool expectViolations = argc > 2 && std::strcmp(argv[2], "--expect-violations") == 0;
  std::string why;
  std::unique_ptr<host::Module> module = host::Module::open(argv[1], why);
  if (!module) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  AEffect* effect = module->entry()(hostCallback);
  if (effect == nullptr || effect->magic != vst2::kEffectMagic) {
    std::fprintf(stderr, "the module made no effect\n");
    return 2;
  }
  effect->dispatcher(effect, vst2::effOpen, 0, 0, nullptr, 0.0f);

  Totals totals;
  std::thread audio(session, effect, std::ref(totals));
  audio.join();
  effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f);

  std::printf("realtime: %.0f s of audio in %ld blocks, %ld parameter and %ld program changes, "
              "%ld suspends, serial and parallel: %s\n",
              totals.audioSeconds, totals.blocks, totals.parameterChanges, totals.programChanges,
              totals.suspends, totals.bothModes[0] && totals.bothModes[1] ? "yes" : "no");
  const RtViolationCounts violations = rtReportViolations("audio calls");
  if (!(totals.bothModes[0] && totals.bothModes[1]) || totals.programChanges == 0 ||
      totals.suspends == 0) {
    std::fprintf(stderr, "the session did not cover what it should\n");
    return 1;
  }
  const bool violated = violations.total() > 0;
  if (expectViolations) {
    const bool allKinds =
        violations.allocations > 0 && violations.locks > 0 && violations.systemCalls > 0;
    if (!allKinds) std::fprintf(stderr, "the careless module went unnoticed\n");
    return allKinds ? 0 : 1;
  }
  return violated ? 1 : 0;
}
