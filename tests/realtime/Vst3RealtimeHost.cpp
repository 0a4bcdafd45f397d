// The realtime test host for the VST 3 bundle: opens it through its entry
// points as a host does, and counts every allocation, release, lock, wait and
// system call the plug-in makes inside process and setProcessing (the calls a
// host makes on its audio thread). The session sends every parameter, the
// program list and the bypass at random offsets inside blocks of 1 to 4096
// frames, in place and apart, with restarts at several sample rates.
//
//   vst3_realtime_host BUNDLE.vst3
//
// Exit 0 when no violation was seen.
#include "host/Vst3Host.h"
#include "tests/realtime/Interpose.h"
#include "tests/support/Lcg.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace host::vst3h;

// The audio thread fills this through a reference and main reads it after join, so the counters
// need no lock. The coverage check at the end of main relies on them.
struct Totals {
  long blocks = 0;
  long changes = 0;
  long programChanges = 0;
  long bypassChanges = 0;
  long restarts = 0;
  double audioSeconds = 0.0;
  // Slot 0 is set once parameter 10 has been queued as 0.0, slot 1 once it has been queued as 1.0.
  bool bothModes[2] = {false, false};
};

// Both the block size announced in setupProcessing and the length of the buffers, so no block may
// be larger.
constexpr int32 kMaxBlock = 4096;
constexpr int32 kBlockSizes[] = {1, 2, 3, 7, 16, 31, 64, 100, 128, 255, 256, 500, 512, 1000, 1024, 2048, 4095, 4096};
// These two ids lie just past the rotation over 0 to 13 in session, which sends them by separate
// draws.
constexpr ParamID kProgram = 14;
constexpr ParamID kBypass = 15;

// Setup, bus arrangement and activation run unmarked, so what they allocate is not counted. The
// first refusal ends the chain.
bool start(IComponent* component, IAudioProcessor* processor, double rate) {
  ProcessSetup setup{kRealtime, kSample32, kMaxBlock, rate};
  SpeakerArrangement in = speaker::kStereo, out = speaker::kStereo;
  if (processor->setupProcessing(setup) != kResultOk || processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue ||
      component->setActive(1) != kResultOk)
    return false;
  // The mark lasts until the return expression has been evaluated, so it covers the call below.
  const RtAudioCall marked("setProcessing");
  return processor->setProcessing(1) == kResultOk;
}

void stop(IComponent* component, IAudioProcessor* processor) {
  {
    // The inner scope ends the mark before setActive(0), where the plug-in may release memory
    // uncounted.
    const RtAudioCall marked("setProcessing");
    processor->setProcessing(0);
  }
  component->setActive(0);
}

// Runs on the audio thread and needs a component that is initialised but not active. It writes
// `ok` only to clear it, so the caller must set it to true first.
void session(IComponent* component, IAudioProcessor* processor, Totals& totals, bool& ok) {
  // The fixed seed repeats the same sizes, values and offsets on every run, so a violation can be
  // reproduced.
  qe::test::Lcg random(20251226);
  // Everything made before the first marked call.
  std::vector<float> inLeft(kMaxBlock), inRight(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  auto changes = std::make_unique<ParameterChanges>();
  AudioBusBuffers in{}, out{};
  in.numChannels = out.numChannels = 2;
  // Holds pointers to `in`, `out` and `changes`, so later edits to those reach process without
  // filling this again.
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = kSample32;
  data.numInputs = data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  data.inputParameterChanges = changes.get();

  constexpr double kSecondsPerRate = 60.0;
  for (double rate : {44100.0, 48000.0, 96000.0, 22050.0}) {
    if (!start(component, processor, rate)) {
      std::fprintf(stderr, "the plug-in refused to start at %.0f Hz\n", rate);
      ok = false;
      return;
    }
    double frames = 0.0;
    ParamID nextParameter = 0;
    while (frames < kSecondsPerRate * rate) {
      const std::uint32_t pick = random.next();
      // One block in four gets a random size from 1 to 4096, the others one from the table.
      // Dividing by 4 drops the part of `pick` already used: 21 gives 21 % 4 = 1, then entry 5,
      // which is 31 frames.
      const int32 size = pick % 4 == 0 ? 1 + static_cast<int32>(random.next() % kMaxBlock)
                                       : kBlockSizes[pick / 4 % std::size(kBlockSizes)];
      // Refilled for every block, because an in-place block has overwritten the inputs with
      // output.
      for (int32 i = 0; i < size; ++i) {
        inLeft[static_cast<std::size_t>(i)] = 2.0f * random.unit() - 1.0f;
        inRight[static_cast<std::size_t>(i)] = 2.0f * random.unit() - 1.0f;
      }
      // Every parameter in turn, the switches at both ends, at random offsets;
      // now and then a program change or the bypass.
      changes->clear();
      // At most four changes a block, fewer than the 14 ids in the rotation, so no id is queued
      // twice in a block. The rotation carries on from block to block.
      const int count = static_cast<int>(random.next() % 5);
      for (int c = 0; c < count; ++c) {
        const ParamID id = nextParameter;
        nextParameter = (nextParameter + 1) % 14;
        double value = random.unit();
        if (id == 10 || id == 11 || id == 13) value = (random.next() & 1) ? 1.0 : 0.0;
        if (id == 10) totals.bothModes[value != 0.0] = true;
        // The offset falls in 0 to size - 1; size is at least 1, so the modulo never divides by
        // zero.
        changes->add(id, static_cast<int32>(random.next() % static_cast<std::uint32_t>(size)), value);
        ++totals.changes;
      }
      if (random.next() % 50 == 0) {
        // Sixteen evenly spaced normalised values: a draw of 3 gives 3 / 15 = 0.2, a draw of 15
        // gives 1.0.
        changes->add(kProgram, static_cast<int32>(random.next() % static_cast<std::uint32_t>(size)),
                     static_cast<double>(random.next() % 16) / 15.0);
        ++totals.programChanges;
      }
      if (random.next() % 30 == 0) {
        changes->add(kBypass, static_cast<int32>(random.next() % static_cast<std::uint32_t>(size)),
                     (random.next() & 1) ? 1.0 : 0.0);
        ++totals.bypassChanges;
      }
      // The changes queued above stay in the list, so the first block after the restart delivers
      // them.
      if (random.next() % 200 == 0) {
        stop(component, processor);
        if (!start(component, processor, rate)) {
          ok = false;
          return;
        }
        ++totals.restarts;
      }
      const bool inPlace = random.next() % 2 == 0;
      in.channelBuffers32 = inputs;
      out.channelBuffers32 = inPlace ? inputs : outputs;
      data.numSamples = size;
      // Declared outside the marked scope so that the check, and the message it may print, come
      // after the mark has ended and are not counted as the plug-in's.
      tresult result;
      {
        const RtAudioCall marked("process");
        result = processor->process(data);
      }
      if (result != kResultOk) {
        std::fprintf(stderr, "process refused a block of %d frames\n", static_cast<int>(size));
        ok = false;
        return;
      }
      frames += size;
      ++totals.blocks;
    }
    // Uses the frames really processed, since the last block may run past 60 s. A rate cut short
    // by an early return adds nothing.
    totals.audioSeconds += frames / rate;
    // Leaves the component inactive, as the setupProcessing of the next rate requires.
    stop(component, processor);
  }
}

}  // namespace

// Returns 2 when the session could not begin, and 1 when it failed, missed some coverage or saw a
// violation.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vst3_realtime_host BUNDLE.vst3\n");
    return 2;
  }
  std::string why;
  std::unique_ptr<Bundle> bundle = Bundle::open(argv[1], why);
  if (!bundle) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  PClassInfo info{};
  if (bundle->factory()->getClassInfo(0, &info) != kResultOk) {
    std::fprintf(stderr, "the factory offers no class\n");
    return 2;
  }
  void* object = nullptr;
  // The object is requested by the IComponent id, which is what makes the cast from void* below
  // valid.
  if (bundle->factory()->createInstance(reinterpret_cast<const char*>(info.cid), IComponent::iid.data(), &object) !=
          kResultOk ||
      !object) {
    std::fprintf(stderr, "the factory made no component\n");
    return 2;
  }
  bool ok = true;
  Totals totals;
  {
    // Declared before the two references, so it outlives them; the scope ends them while the
    // bundle is still open.
    HostApplication application;
    Ref<IComponent> component(static_cast<IComponent*>(object));
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    if (!processor || component->initialize(static_cast<IHostApplication*>(&application)) != kResultOk) {
      std::fprintf(stderr, "the component has no processor or does not initialise\n");
      return 2;
    }
    // The thread gets raw pointers, which stay valid because the references above outlive the
    // join.
    std::thread audio(session, component.get(), processor.get(), std::ref(totals), std::ref(ok));
    audio.join();
    component->terminate();
  }

  std::printf("realtime: %.0f s of audio in %ld blocks, %ld parameter, %ld program and %ld bypass changes, "
              "%ld restarts, serial and parallel: %s\n",
              totals.audioSeconds, totals.blocks, totals.changes, totals.programChanges, totals.bypassChanges,
              totals.restarts, totals.bothModes[0] && totals.bothModes[1] ? "yes" : "no");
  // Printed before `ok` is checked, so a failed session still shows its violations.
  const RtViolationCounts violations = rtReportViolations("process and setProcessing");
  if (!ok) return 1;
  // Without this, a session that skipped a mode, a program change, the bypass or a restart could
  // pass with zero violations.
  if (!(totals.bothModes[0] && totals.bothModes[1]) || totals.programChanges == 0 || totals.bypassChanges == 0 ||
      totals.restarts == 0) {
    std::fprintf(stderr, "the session did not cover what it should\n");
    return 1;
  }
  return violations.total() > 0 ? 1 : 0;
}
