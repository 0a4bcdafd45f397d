// Cost of the audio path, in one run so that the ratios compare like with
// like: the built module loaded as a host loads it; the same effect
// in-process with the scalar loop and each instruction set forced; a plain C
// build of the same algorithm (PlainC.c) and a straightforward C++ one
// (Straightforward.h); and two
// chorus effects from Debian on the same input: a LADSPA three-voice chorus
// through a small host of our own, and sox's chorus as a process. Blocks of
// 32, 512 and 4096 frames at 44.1 kHz (and 1, 4 and 16 for the module and
// the scalar loop), voices chained and side by side, three settings: the
// first program; settings that step the modulation often (both speeds 0.25
// in the fast range, random 0.5, feedbacks 0.65, delays 0.30, depths 0.245);
// and a worst case (shortest delays and depths, fastest speeds, full
// random). Reports ns per stereo frame and the multiple of real time, then a
// table with the ratios.
#include "bench/PlainC.h"
#include "bench/Straightforward.h"
#include "core/EnsembleEffect.h"
#include "core/EnsembleProgram.h"
#include "engine/BankKernel.h"
#include "engine/VoiceBank.h"
#include "host/PluginHost.h"

#include <benchmark/benchmark.h>

#ifdef QE_LADSPA_CHORUS
#include <dlfcn.h>
#include <ladspa.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kSampleRate = 44100.0;
const std::int32_t kBlocks[] = {32, 512, 4096};
// Small blocks, for the module and the scalar loop alone.
const std::int32_t kSmallBlocks[] = {1, 4, 16};

// The module goes through the plug-in interface; scalar, sse2 and avx2 are one in-process effect
// with a kernel choice forced; the last two run the bench's own builds. A new value needs a name
// in implName, a branch in effectCase and a column in the table that main prints.
enum class Impl { module, scalar, sse2, avx2, straightforward, plainC };
const char* implName(Impl impl) {
  switch (impl) {
    case Impl::module: return "module";
    case Impl::scalar: return "scalar";
    case Impl::sse2: return "sse2";
    case Impl::avx2: return "avx2";
    case Impl::straightforward: return "straightforward";
    case Impl::plainC: return "plain_c";
  }
  return "?";
}

enum class Setting { program0, stepping, worst };
const Setting kSettings[] = {Setting::program0, Setting::stepping, Setting::worst};
const char* settingName(Setting setting) {
  switch (setting) {
    case Setting::program0: return "program0";
    case Setting::stepping: return "stepping";
    case Setting::worst: return "worst";
  }
  return "?";
}

// The effect's settings for one case, as parameter values over program 0's.
struct Case {
  Setting setting;
  bool serial;
};
// Works through a setter, so the hosted plug-in and the in-process effect get the same values. For
// program0 nothing but the chaining is set, so the target must already stand at program 0 when
// this is called.
void applyCase(const Case& c, const std::function<void(VstInt32, float)>& set) {
  if (c.setting == Setting::worst) {
    for (VstInt32 index : {core::kDelay1, core::kDelay2, core::kDepth1, core::kDepth2})
      set(index, 0.0f);
    set(core::kSpeed1, 1.0f);
    set(core::kSpeed2, 1.0f);
    set(core::kSlowMod, 0.0f);  // fast range
    set(core::kRandAmt, 1.0f);
  }
  if (c.setting == Setting::stepping) {
    for (VstInt32 index : {core::kDelay1, core::kDelay2}) set(index, 0.30f);
    for (VstInt32 index : {core::kDepth1, core::kDepth2}) set(index, 0.245f);
    for (VstInt32 index : {core::kSpeed1, core::kSpeed2}) set(index, 0.25f);
    for (VstInt32 index : {core::kFeedBack1, core::kFeedBack2}) set(index, 0.65f);
    set(core::kSlowMod, 0.0f);  // fast range
    set(core::kRandAmt, 0.5f);
  }
  set(core::kSerialMod, c.serial ? 1.0f : 0.0f);
}

struct Input {
  explicit Input(std::int32_t frames) : left(static_cast<std::size_t>(frames)), right(left.size()) {
    // The channels carry different waves, so swapped or crossed channels would show up as
    // differing samples in sameSamples.
    for (std::size_t n = 0; n < left.size(); ++n) {
      left[n] = std::sin(0.05f * static_cast<float>(n));
      right[n] = std::cos(0.031f * static_cast<float>(n));
    }
  }
  std::vector<float> left, right;
  // Points into this object's own vectors: a copied Input would still point at the original's
  // samples. It has to stay declared after them, because members are initialised in declaration
  // order.
  float* ptrs[2] = {left.data(), right.data()};
};

// Must be called after the timed loop, when the iteration count is final.
void countFrames(benchmark::State& state, std::int32_t frames) {
  const double total = static_cast<double>(state.iterations()) * frames;
  // A rate that is inverted comes out as seconds per frame, not nanoseconds. For example, 1000
  // iterations of 512 frames in 10.24 ms give 512000 frames and 2e-8, which TableReporter turns
  // into 20 ns; x_realtime is then 11.61 s of audio over 0.01024 s, about 1134.
  state.counters["ns_per_frame"] =
      benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] = benchmark::Counter(total / kSampleRate, benchmark::Counter::kIsRate);
}


// The module is opened on the first call and shared by the later ones, so a run whose filter
// leaves out the module cases does not load it. A failed load ends the whole program, whereas a
// plug-in that cannot be created just skips its own case in effectCase.
host::Module& module() {
  static std::unique_ptr<host::Module> loaded = [] {
    std::string error;
    auto m = host::Module::open(QE_MODULE_PATH, error);
    if (!m) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    return m;
  }();
  return *loaded;
}

// The straightforward build with the settings the effect derived, restarted.
void copySettings(const core::EnsembleEffect& effect, straightforward::Bank& bank) {
  for (int v = 0; v < 3; ++v) {
    const engine::EnsembleVoice& from = effect.voice(v);
    straightforward::Voice& to = bank.voices[v];
    for (int l = 0; l < 2; ++l) {
      const auto state = l == 0 ? from.line1State() : from.line2State();
      straightforward::Line& line = l == 0 ? to.line1 : to.line2;
      // The line needs its buffer and its delay, depth and step length before restart below, which
      // clears the buffer and derives the read offsets and countdowns from those values.
      line.resize(from.voiceSizes().bufferLength);
      line.delay = state.delay;
      line.depth = state.depth;
      line.stepLength = state.stepLength;
      line.stepReciprocal = state.stepReciprocal;
    }
    to.feedback1 = from.feedback1Value();
    to.feedback2 = from.feedback2Value();
    to.randomAmount = from.randomAmountValue();
    to.restart();
  }
  bank.serial = effect.serialModeValue();
  bank.wet = effect.wetGainValue();
  bank.dry = effect.getParameter(core::kDryMix);
}

// The plain C build over the straightforward build's lines and state.
PlainBank plainBankOf(straightforward::Bank& from) {
  // The result borrows the sample buffers of `from`: that bank must outlive it, must not be
  // resized, and must not be run alongside it. The random state is copied, so from here on the two
  // builds draw their numbers independently.
  PlainBank bank{};
  for (int v = 0; v < 3; ++v) {
    const straightforward::Voice& voice = from.voices[v];
    PlainVoice& to = bank.voices[v];
    for (int l = 0; l < 2; ++l) {
      // The initialiser is positional and follows the field order of PlainLine. Nine neighbouring
      // fields are all int32_t, so a swapped pair would still compile and would show up only as
      // wrong samples.
      const straightforward::Line& line = l == 0 ? voice.line1 : voice.line2;
      (l == 0 ? to.line1 : to.line2) =
          PlainLine{line.buffer,     line.length,    line.writePos,  line.readOffset,
                    line.modOffset,  line.delay,     line.depth,     line.peak,
                    line.direction,  line.stepLength, line.countdown, line.stepReciprocal};
    }
    to.feedback1 = voice.feedback1;
    to.feedback2 = voice.feedback2;
    to.randomAmount = voice.randomAmount;
    to.antiDenormal = voice.antiDenormal;
  }
  bank.serial = from.serial ? 1 : 0;
  bank.dry = from.dry;
  bank.wet = from.wet;
  bank.randomState = straightforward::randomState;
  return bank;
}

// The effect in-process with the case's settings, restarted.
std::unique_ptr<core::EnsembleEffect> inProcessEffect(const Case& c) {
  auto effect = std::make_unique<core::EnsembleEffect>();
  applyCase(c, [&](VstInt32 i, float v) { effect->setParameter(i, v); });
  effect->setProgram(0);  // the values above are now the program's: applied again, restarted
  return effect;
}

// The straightforward and the plain C builds give the effect's samples:
// checked once per case, from the effect's state after a first block.
bool sameSamples(const Case& c) {
  auto effect = inProcessEffect(c);
  Input input(8192);
  std::vector<float> e0(8192), e1(8192), s0(8192), s1(8192), c0(8192), c1(8192);
  float* effectOut[2] = {e0.data(), e1.data()};
  float* plainOut[2] = {s0.data(), s1.data()};
  float* plainCOut[2] = {c0.data(), c1.data()};
  // Moves the effect off its restart state, so that the comparison begins with partly filled lines
  // and countdowns under way. Nothing has been forced yet when main calls this, so the effect runs
  // with the kernels it picked itself.
  effect->processReplacing(input.ptrs, effectOut, 100);
  straightforward::Bank bank;
  copySettings(*effect, bank);
  for (int v = 0; v < 3; ++v) {
    const engine::EnsembleVoice& from = effect->voice(v);
    for (int l = 0; l < 2; ++l) {
      const auto state = l == 0 ? from.line1State() : from.line2State();
      straightforward::Line& line = l == 0 ? bank.voices[v].line1 : bank.voices[v].line2;
      const float* buffer = l == 0 ? from.line1Buffer() : from.line2Buffer();
      // Replaces the silence that copySettings left with the effect's present line contents; the
      // positions that follow make sense only together with these samples.
      std::copy(buffer, buffer + line.length, line.buffer);
      line.writePos = state.writePos;
      line.readOffset = state.readOffset;
      line.modOffset = state.modOffset;
      line.peak = state.peak;
      line.direction = state.direction;
      line.countdown = state.countdown;
    }
    bank.voices[v].antiDenormal = from.antiDenormalValue();
  }
  // The three builds must draw the same random numbers from here on. This has to come before
  // plainBankOf, which copies the value, and the engine is given the same seed after its first
  // block and just before the compared one.
  straightforward::randomState = 1234;
  straightforward::Bank twin = bank;  // its own copy of the lines
  // Copying a Bank copies the sample vectors but leaves the buffer pointers aimed at the
  // original's storage. Without this loop both builds would write into the same lines and spoil
  // each other's samples.
  for (straightforward::Voice& voice : twin.voices)
    for (straightforward::Line* line : {&voice.line1, &voice.line2}) line->buffer = line->storage.data();
  PlainBank plain = plainBankOf(twin);
  engine::resetRandomStateForTesting(1234);
  effect->processReplacing(input.ptrs, effectOut, 8192);
  bank.process(input.ptrs, plainOut, 8192);
  plain_bank_process(&plain, input.ptrs, plainCOut, 8192);
  // Bit for bit: no NaN reaches the outputs of this input.
  auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
    // Comparing bytes is stricter than comparing floats with ==, since it also tells 0.0f from
    // -0.0f.
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
  };
  return same(e0, s0) && same(e1, s1) && same(e0, c0) && same(e1, c1);
}

// Sets up one implementation, then feeds it the same input block over and over. The state of the
// delay lines and the modulation carries on from one iteration to the next, so the timing covers
// running audio and not repeated starts.
void effectCase(benchmark::State& state, Impl impl, Case c, std::int32_t frames) {
  Input input(frames);
  std::vector<float> out0(static_cast<std::size_t>(frames)), out1(out0.size());
  float* outputs[2] = {out0.data(), out1.data()};
  std::unique_ptr<host::Plugin> plugin;
  std::unique_ptr<core::EnsembleEffect> effect;
  straightforward::Bank bank;
  PlainBank plain{};
  if (impl == Impl::module) {
    std::string error;
    plugin = host::Plugin::create(module(), error);
    if (!plugin) {
      state.SkipWithError(error.c_str());
      return;
    }
    plugin->start(static_cast<float>(kSampleRate), frames);
    applyCase(c, [&](VstInt32 i, float v) { plugin->setParameter(i, v); });
  } else {
    effect = inProcessEffect(c);
    if (impl == Impl::straightforward || impl == Impl::plainC) {
      copySettings(*effect, bank);
      // The C build runs on the buffers of `bank`, which is possible because a case runs just one
      // of the two.
      plain = plainBankOf(bank);
    } else {
      const engine::KernelIsa isa = impl == Impl::scalar ? engine::KernelIsa::scalar
                                    : impl == Impl::sse2 ? engine::KernelIsa::sse2
                                                         : engine::KernelIsa::avx2;
      // A refused instruction set skips the case, which then has no entry in the results and an
      // empty cell in the table. Each of these cases forces its own kernels, so it does not depend
      // on which case ran before it.
      if (!engine::forceBankKernels(isa)) {
        state.SkipWithError("this CPU lacks the instruction set");
        return;
      }
    }
  }
  // The branch on the implementation is inside the timed loop, so its small cost falls on each
  // block rather than on each frame and weighs most at a block of 1.
  for (auto _ : state) {
    if (plugin)
      plugin->processReplacing(input.ptrs, outputs, frames);
    else if (impl == Impl::straightforward)
      bank.process(input.ptrs, outputs, frames);
    else if (impl == Impl::plainC)
      plain_bank_process(&plain, input.ptrs, outputs, frames);
    else
      effect->processReplacing(input.ptrs, outputs, frames);
    // Makes the output count as used and memory as changed, so that the compiler cannot drop or
    // merge the processing of successive blocks.
    benchmark::DoNotOptimize(out0.data());
    benchmark::ClobberMemory();
  }
  countFrames(state, frames);
}

#ifdef QE_LADSPA_CHORUS
// A tiny LADSPA host: the plug-in's first descriptor, one instance per
// channel, control ports set by name, the default where not named.
struct LadspaChorus {
  // Owned here and released by the destructor, which copes with an open that stopped half way:
  // handles not yet created are still null and are passed over.
  void* library = nullptr;
  const LADSPA_Descriptor* descriptor = nullptr;
  LADSPA_Handle instances[2] = {};
  std::vector<float> controls;

  bool open(std::int32_t frames) {
    library = dlopen(QE_LADSPA_CHORUS, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(library, "ladspa_descriptor"));
    descriptor = entry ? entry(0) : nullptr;
    if (!descriptor) return false;
    // Sized once, before connect hands out the addresses of its elements; resizing it later would
    // leave the plug-in reading freed memory. Audio ports get an entry too, so that a port's
    // number is also its index.
    controls.assign(descriptor->PortCount, 0.0f);
    for (unsigned long p = 0; p < descriptor->PortCount; ++p) {
      const LADSPA_PortRangeHint& hint = descriptor->PortRangeHints[p];
      const std::string name = descriptor->PortNames[p];
      float value = hint.LowerBound;
      // Bounds of 10 and 40, for instance, give 25.
      if (LADSPA_IS_HINT_DEFAULT_MIDDLE(hint.HintDescriptor))
        value = 0.5f * (hint.LowerBound + hint.UpperBound);
      if (LADSPA_IS_HINT_DEFAULT_0(hint.HintDescriptor)) value = 0.0f;
      if (LADSPA_IS_HINT_DEFAULT_1(hint.HintDescriptor)) value = 1.0f;
      // This test comes last so that it wins over the hints. The search is case-sensitive and
      // looks for the word anywhere in the port's name.
      if (name.find("voices") != std::string::npos) value = 3.0f;  // three voices, like ours
      controls[p] = value;
    }
    for (LADSPA_Handle& h : instances) {
      h = descriptor->instantiate(descriptor, static_cast<unsigned long>(kSampleRate));
      if (!h) return false;
    }
    (void)frames;
    return true;
  }
  // Wires up one mono instance and activates it, which LADSPA wants done after instantiation and
  // before the first run. Each audio input port gets the same `in` and each audio output the same
  // `out`; both buffers and `controls` must stay in place as long as the instance runs.
  void connect(LADSPA_Handle h, const float* in, float* out) {
    for (unsigned long p = 0; p < descriptor->PortCount; ++p) {
      const LADSPA_PortDescriptor d = descriptor->PortDescriptors[p];
      if (LADSPA_IS_PORT_CONTROL(d))
        descriptor->connect_port(h, p, &controls[p]);
      else if (LADSPA_IS_PORT_INPUT(d))
        descriptor->connect_port(h, p, const_cast<float*>(in));
      else
        descriptor->connect_port(h, p, out);
    }
    // LADSPA lets a plug-in leave this function null.
    if (descriptor->activate) descriptor->activate(h);
  }
  ~LadspaChorus() {
    // The instances go before the library, because the descriptor and the cleanup code it points
    // to live inside the library.
    for (LADSPA_Handle h : instances)
      if (h) descriptor->cleanup(h);
    if (library) dlclose(library);
  }
};

void ladspaChorus(benchmark::State& state, std::int32_t frames) {
  LadspaChorus chorus;
  if (!chorus.open(frames)) {
    state.SkipWithError("the LADSPA chorus did not load");
    return;
  }
  Input input(frames);
  std::vector<float> out0(static_cast<std::size_t>(frames)), out1(out0.size());
  chorus.connect(chorus.instances[0], input.left.data(), out0.data());
  chorus.connect(chorus.instances[1], input.right.data(), out1.data());
  for (auto _ : state) {
    // Both channels are processed in one iteration, so `frames` counts stereo frames here as in
    // the other cases.
    chorus.descriptor->run(chorus.instances[0], static_cast<unsigned long>(frames));
    chorus.descriptor->run(chorus.instances[1], static_cast<unsigned long>(frames));
    benchmark::DoNotOptimize(out0.data());
    benchmark::ClobberMemory();
  }
  countFrames(state, frames);
}
#endif

#ifdef QE_SOX
// sox's chorus with three voices over ten seconds of the same input: the
// time of `sox in.wav -n chorus ...` less that of `sox in.wav -n`, so that
// reading the file and starting the process do not count.
void soxChorus(benchmark::State& state) {
  constexpr std::int32_t kFrames = 441000;
  const std::filesystem::path wav =
      std::filesystem::temp_directory_path() / ("qe-bench-" + std::to_string(getpid()) + ".wav");
  {
    // The inner scope closes and flushes the file before sox opens it, and frees the input's
    // memory.
    Input input(kFrames);
    std::ofstream file(wav, std::ios::binary);
    // Writes the bytes in the machine's own order, which is what a WAV file needs on a
    // little-endian processor.
    auto put32 = [&](std::uint32_t v) { file.write(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&](std::uint16_t v) { file.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = kFrames * 8u;
    file.write("RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 4 bytes of WAVE, 24 of format chunk and 8 of
    // data header make 36, plus 441000 * 8 = 3528000 bytes of samples, so 3528036.
    put32(36 + bytes);
    file.write("WAVEfmt ", 8);
    // The format chunk has 16 bytes: sample type, 2 channels, 44100 frames per second, 352800
    // bytes per second, 8 bytes per frame and 32 bits per sample.
    put32(16);
    put16(3);  // IEEE float
    put16(2);
    put32(44100);
    put32(44100 * 8);
    put16(8);
    put16(32);
    file.write("data", 4);
    put32(bytes);
    for (std::int32_t n = 0; n < kFrames; ++n) {
      file.write(reinterpret_cast<const char*>(&input.left[static_cast<std::size_t>(n)]), 4);
      file.write(reinterpret_cast<const char*>(&input.right[static_cast<std::size_t>(n)]), 4);
    }
  }
  // The null output -n has sox decode the file without writing a result. The quotes keep the shell
  // from splitting a temporary path that holds spaces.
  const std::string plain = std::string(QE_SOX) + " -q -V1 '" + wav.string() + "' -n";
  const std::string chorus = plain + " chorus 0.6 0.9 50 0.4 0.25 2 -t 60 0.32 0.4 2.3 -t 40 0.3 0.3 1.3 -s";
  // Wall-clock time of one command, or -1 when it did not exit with status 0, a value no real
  // duration can have.
  auto seconds = [](const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    return status == 0 ? std::chrono::duration<double>(end - start).count() : -1.0;
  };
  for (auto _ : state) {
    const double base = seconds(plain);
    const double with = seconds(chorus);
    // Leaves the loop rather than the function, so the temporary file is still removed below.
    if (base < 0 || with < 0) {
      state.SkipWithError("sox failed");
      break;
    }
    // Runs of 0.020 s and 0.150 s count as 0.130 s, or about 295 ns for each of the 441000 frames.
    // The clamp covers a disturbed plain run that took longer than the one with the chorus.
    state.SetIterationTime(std::max(with - base, 0.0));
  }
  std::filesystem::remove(wav);
  countFrames(state, kFrames);
}
#endif

// The share of frames that the block loop gives to the scalar frame rather
// than to the kernel, over a minute of audio in blocks of `frames`: the block
// loop instantiated with counters, on the effect's own voices.
struct Counts {
  // Pointers to the caller's totals, because a new Counts is built for each block and the sums
  // have to outlast it.
  long long* scalar;
  long long* runs;
  long long* frameByFrame;
  void scalarFrames(std::int32_t n) { *scalar += n; }
  // A run with closeRead set counts twice over: as a kernel run, and with its frames in the
  // frame-by-frame share.
  void kernelRun(std::int32_t n, bool closeRead) {
    ++*runs;
    if (closeRead) *frameByFrame += n;
  }
};
void printScalarShare(const Case& c, std::int32_t frames) {
  // The caller chooses the kernels beforehand with forceBankKernels; with none active there is no
  // block loop to measure and nothing is printed.
  const engine::BankKernels* kernels = engine::activeBankKernels();
  if (!kernels) return;
  auto effect = inProcessEffect(c);
  // The block loop changes the voices, while the effect hands them out as const; the effect itself
  // is not const, so the cast is allowed. Passing the first voice's address relies on the effect
  // holding its voices side by side in one array.
  auto* voices = const_cast<engine::EnsembleVoice*>(&effect->voice(0));
  const engine::Shared<float> dry{effect->getParameter(core::kDryMix)};
  const engine::Shared<float> wet{effect->wetGainValue()};
  Input input(frames);
  std::vector<float> out0(static_cast<std::size_t>(frames)), out1(out0.size());
  float* outputs[2] = {out0.data(), out1.data()};
  long long scalar = 0, runs = 0, frameByFrame = 0, total = 0;
  // Stops after the first whole block that reaches a minute, or 2646000 frames. Blocks of 4096 end
  // at 646 blocks and 2646016 frames, which is why the shares are taken of `total` and not of the
  // minute.
  for (; total < 60 * 44100; total += frames) {
    // The chaining is a template argument, so the choice between the two instantiations has to be
    // made here at run time.
    if (c.serial)
      engine::processVoiceBlockVector<false, true>(voices, input.ptrs, outputs, frames, {&dry, &wet},
                                                   *kernels, Counts{&scalar, &runs, &frameByFrame});
    else
      engine::processVoiceBlockVector<false, false>(voices, input.ptrs, outputs, frames, {&dry, &wet},
                                                    *kernels, Counts{&scalar, &runs, &frameByFrame});
  }
  const double all = static_cast<double>(total);
  // Frames per run leaves out the scalar frames: 2646016 frames with 16 of them scalar and 20000
  // runs give 132.3. With no runs at all the divisor becomes 1 instead of 0.
  std::printf("%s, %s %s, block %d: %.3f %% of frames in the scalar frame, %.3f %% in frame-by-frame"
              " runs, %.1f frames per kernel run\n",
              kernels->name, settingName(c.setting), c.serial ? "chained" : "side by side",
              frames, 100.0 * static_cast<double>(scalar) / all,
              100.0 * static_cast<double>(frameByFrame) / all,
              static_cast<double>(total - scalar) / static_cast<double>(runs ? runs : 1));
}

// Collects ns per frame of every run for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nsPerFrame;
  // The least time of a case's repetitions: the one the machine's other
  // work disturbed least.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // Of the aggregates only the "min" statistic registered in main is taken; a mean or a
      // deviation would be mixed in as if it were a time. Keeping it also fills the table when the
      // library is told to report aggregates alone.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "min") continue;
      const auto counter = run.counters.find("ns_per_frame");
      if (counter == run.counters.end()) continue;
      const double ns = counter->second.value * 1e9;
      // Keyed by the function name, not the full run name, to which the library adds parts such as
      // the iteration count and manual time; main could not find "sox_chorus" under the full name.
      const auto [it, fresh] = nsPerFrame.emplace(run.run_name.function_name, ns);
      if (!fresh) it->second = std::min(it->second, ns);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

double least(const std::vector<double>& values) {
  return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// Gives names such as module/program0/chained/512. The same function names a case at registration
// and finds its result for the table, so the two cannot drift apart.
std::string caseName(Impl impl, const Case& c, std::int32_t frames) {
  return std::string(implName(impl)) + "/" + settingName(c.setting) + "/" +
         (c.serial ? "chained" : "side") + "/" + std::to_string(frames);
}

}  // namespace

int main(int argc, char** argv) {
  const Impl impls[] = {Impl::plainC, Impl::straightforward, Impl::module, Impl::scalar, Impl::sse2,
                        Impl::avx2};
  // The library keeps its own copies of the arguments, which matters because the cases run long
  // after the loop variables below are gone.
  auto add = [](Impl impl, const Case& c, std::int32_t frames) {
    benchmark::RegisterBenchmark(caseName(impl, c, frames).c_str(), effectCase, impl, c, frames)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", least);
  };
  for (Setting setting : kSettings) {
    for (bool serial : {true, false}) {
      const Case c{setting, serial};
      // Runs for each case before the library reads its command line, so a mismatch ends the
      // program with status 1 before anything is timed, whatever filter was given.
      if (!sameSamples(c)) {
        std::fprintf(stderr, "the plain C or straightforward build does not give the effect's samples\n");
        return 1;
      }
      for (std::int32_t frames : kSmallBlocks)
        for (Impl impl : {Impl::module, Impl::scalar}) add(impl, c, frames);
      for (std::int32_t frames : kBlocks)
        for (Impl impl : impls) add(impl, c, frames);
    }
  }
#ifdef QE_LADSPA_CHORUS
  for (std::int32_t frames : kBlocks)
    benchmark::RegisterBenchmark(("ladspa_multivoice_chorus/" + std::to_string(frames)).c_str(),
                                 ladspaChorus, frames)
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min", least);
#endif
#ifdef QE_SOX
  // The work happens in child processes, so the library has to use the time that soxChorus
  // reports. The fixed count means three pairs of sox runs per repetition instead of as many as
  // the library would need to fill its minimum time.
  benchmark::RegisterBenchmark("sox_chorus", soxChorus)
      ->UseManualTime()
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond)
      ->ComputeStatistics("min", least);
#endif
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // ns per stereo frame, and the ratios between them in the same case and run.
  const auto& t = reporter.nsPerFrame;
  // NaN stands for a case that was filtered out or skipped. It passes through the divisions below,
  // so a ratio with either side absent also ends up as an empty cell.
  auto at = [&](Impl impl, const Case& c, std::int32_t frames) {
    const auto it = t.find(caseName(impl, c, frames));
    return it == t.end() ? NAN : it->second;
  };
  std::printf("\nns per stereo frame (least of the repetitions) and ratios: C = the plain C build,"
              " sf = the straightforward C++ build, scalar = the scalar loop alone\n");
  std::printf("\n| case | block | plain C | straightforward | module | scalar | sse2 | avx2 |"
              " module/C | module/scalar | sse2/scalar | avx2/scalar | module/sf |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  auto cell = [](double v, const char* format) {
    if (std::isnan(v))
      std::printf(" |");
    else
      std::printf(format, v);
  };
  for (Setting setting : kSettings) {
    for (bool serial : {true, false}) {
      const Case c{setting, serial};
      // The order of the cells must match the header printed above. For blocks 1, 4 and 16 only
      // module and scalar are registered, so just those two columns and module/scalar are filled.
      auto row = [&](std::int32_t frames) {
        std::printf("| %s %s | %d |", settingName(c.setting), serial ? "chained" : "side by side", frames);
        for (Impl impl : {Impl::plainC, Impl::straightforward, Impl::module, Impl::scalar, Impl::sse2,
                          Impl::avx2})
          cell(at(impl, c, frames), " %.2f |");
        const double scalar = at(Impl::scalar, c, frames);
        // Ratios of times, so less than 1 means the first one is faster: 10 ns against 40 ns
        // prints 0.250.
        cell(at(Impl::module, c, frames) / at(Impl::plainC, c, frames), " %.3f |");
        for (Impl impl : {Impl::module, Impl::sse2, Impl::avx2}) cell(at(impl, c, frames) / scalar, " %.3f |");
        cell(at(Impl::module, c, frames) / at(Impl::straightforward, c, frames), " %.3f |");
        std::printf("\n");
      };
      for (std::int32_t frames : kSmallBlocks) row(frames);
      for (std::int32_t frames : kBlocks) row(frames);
    }
  }
  std::printf("\n");
  for (Setting setting : kSettings)
    for (bool serial : {true, false}) {
      const Case c{setting, serial};
      // Shows what the work done once per block costs: 1.10 means that a frame takes a tenth
      // longer in blocks of 32 than in blocks of 512.
      std::printf("module, %s %s: block 32 / block 512 per frame %.2f\n", settingName(setting),
                  serial ? "chained" : "side by side",
                  at(Impl::module, c, 32) / at(Impl::module, c, 512));
    }
  // The peers against the plain C build and the module, program 0 chained.
  auto named = [&](const std::string& name) {
    const auto it = t.find(name);
    return it == t.end() ? NAN : it->second;
  };
  // Must be a setting and chaining registered above, or the lookups for the comparison find
  // nothing.
  const Case program0{Setting::program0, true};
  for (std::int32_t frames : kBlocks) {
    const double ladspa = named("ladspa_multivoice_chorus/" + std::to_string(frames));
    if (!std::isnan(ladspa))
      std::printf("LADSPA multivoice chorus (3 voices, one instance per channel), block %d: %.2f ns,"
                  " %.2f x plain C, module %.3f x it\n",
                  frames, ladspa, ladspa / at(Impl::plainC, program0, frames),
                  at(Impl::module, program0, frames) / ladspa);
  }
  const double sox = named("sox_chorus");
  if (!std::isnan(sox))
    std::printf("sox chorus (3 voices), 10 s file: %.2f ns, %.2f x plain C (block 4096),"
                " module (block 4096) %.3f x it\n",
                sox, sox / at(Impl::plainC, program0, 4096), at(Impl::module, program0, 4096) / sox);
  // The benchmarks leave behind whichever kernels were forced last, perhaps the scalar ones. The
  // || asks for sse2 only if avx2 is refused.
  engine::forceBankKernels(engine::KernelIsa::avx2) || engine::forceBankKernels(engine::KernelIsa::sse2);
  for (Setting setting : kSettings)
    for (bool serial : {true, false})
      for (std::int32_t frames : kBlocks) printScalarShare(Case{setting, serial}, frames);
  benchmark::Shutdown();
  return 0;
}
