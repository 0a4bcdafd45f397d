// The built module against the model of the whole effect (EffectModel.h),
// bit for bit, on noise with feedback, both voice arrangements, random
// peaks, both polarities, changes between blocks, program and sample-rate
// changes, replacing and accumulating blocks, at several sample rates.
#include "BlackBox.h"
#include "EffectModel.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

using namespace vst2;

// The peak generator's state belongs to the loaded module and the module
// stays loaded once opened, so each case loads a copy of its own: a file the
// loader has not seen starts with the state of a fresh load.
class FreshModule {
 public:
  FreshModule() {
    static std::atomic<int> serial{0};
    const std::filesystem::path original(QE_MODULE_PATH);
    copy_ = std::filesystem::temp_directory_path() /
            ("qe-model-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" +
             original.filename().string());
    std::error_code error;
    std::filesystem::copy_file(original, copy_, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error) {
      ADD_FAILURE() << "cannot copy the module: " << error.message();
      return;
    }
    module = bb::openModule(copy_.string());
  }
  ~FreshModule() {
    module.reset();
    std::error_code ignored;
    std::filesystem::remove(copy_, ignored);
  }
  std::unique_ptr<host::Module> module;

 private:
  std::filesystem::path copy_;
};

// What a host does between two blocks.
struct Change {
  enum Kind { Set, Program, Suspend, Resume, Rate } kind;
  VstInt32 index = 0;
  float value = 0.0f;
};
Change setTo(VstInt32 index, float value) { return {Change::Set, index, value}; }
Change program(VstInt32 index) { return {Change::Program, index, 0.0f}; }
Change rate(float value) { return {Change::Rate, 0, value}; }
constexpr Change kSuspend{Change::Suspend};
constexpr Change kResume{Change::Resume};

struct Case {
  const char* name;
  bb::Settings settings;         // set, then the program selected again
  std::vector<Change> changes;   // spread evenly over the run, between blocks
};

constexpr double kSeconds = 2.5;
// Blocks of all sizes: single frames, odd lengths and long runs.
constexpr VstInt32 kBlockSizes[] = {4096, 1, 333, 64, 7, 2048, 2, 1000, 517, 31};

using namespace bb;
const Case kCases[] = {
    // Side by side, positive feedback on both lines, fast modulation of small
    // depths (many bottom turns), strongly shortened peaks.
    {"SideBySideFeedback",
     {{kSerialMod, 0.0f}, {kSlowMod, 0.0f}, {kSpeed1, 0.62f}, {kSpeed2, 0.45f},
      {kDepth1, 0.1f}, {kDepth2, 0.12f}, {kDelay1, 0.41f}, {kDelay2, 0.23f},
      {kFeedBack1, 0.9f}, {kFeedBack2, 0.8f}, {kRandAmt, 0.7f}, {kDryMix, 0.4f},
      {kWetMix, 0.9f}, {kNegDelay, 0.0f}},
     {}},
    // Chained, feedback above 0, the wet signal inverted, slow speeds, full
    // random shortening.
    {"ChainedFeedbackInverted",
     {{kSerialMod, 1.0f}, {kSlowMod, 1.0f}, {kSpeed1, 0.95f}, {kSpeed2, 0.8f},
      {kDepth1, 0.08f}, {kDepth2, 0.06f}, {kDelay1, 0.3f}, {kDelay2, 0.55f},
      {kFeedBack1, 0.95f}, {kFeedBack2, 0.7f}, {kRandAmt, 1.0f}, {kDryMix, 0.7f},
      {kWetMix, 0.6f}, {kNegDelay, 1.0f}},
     {}},
    // The extremes of delay and depth (1 sample, the whole line), a wet
    // polarity between the ends, negative feedback on one line.
    {"ExtremesAndPartialPolarity",
     {{kSerialMod, 0.0f}, {kSlowMod, 0.0f}, {kSpeed1, 1.0f}, {kSpeed2, 0.33f},
      {kDepth1, 0.0f}, {kDepth2, 1.0f}, {kDelay1, 0.0f}, {kDelay2, 1.0f},
      {kFeedBack1, 0.2f}, {kFeedBack2, 0.85f}, {kRandAmt, 0.35f}, {kDryMix, 0.15f},
      {kWetMix, 0.77f}, {kNegDelay, 0.3f}},
     {}},
    // A host at work: the arrangement switched both ways, speeds, ranges,
    // delays, gains and polarity changed between blocks, another program
    // selected, the effect suspended and resumed, the sample rate changed.
    {"ChangesBetweenBlocks",
     {{kSerialMod, 1.0f}, {kSlowMod, 0.0f}, {kSpeed1, 0.5f}, {kSpeed2, 0.7f},
      {kDepth1, 0.2f}, {kDepth2, 0.14f}, {kFeedBack1, 0.75f}, {kFeedBack2, 0.9f},
      {kRandAmt, 0.5f}},
     {setTo(kSerialMod, 0.0f), setTo(kSpeed1, 0.9f), setTo(kSlowMod, 1.0f), setTo(kDelay1, 0.05f),
      setTo(kFeedBack2, 0.6f), setTo(kNegDelay, 0.8f), setTo(kWetMix, 1.0f), setTo(kDryMix, 0.0f),
      setTo(kSerialMod, 0.25f), setTo(kSlowMod, 0.0f), setTo(kDepth2, 0.3f), setTo(kRandAmt, 0.9f),
      program(3), setTo(kFeedBack1, 0.95f), setTo(kSerialMod, 0.0f), setTo(kSpeed2, 0.9f),
      setTo(kSlowMod, 0.0f), kSuspend, kResume, setTo(kDelay2, 0.7f), kSuspend, rate(32000.0f),
      kResume, setTo(kNegDelay, 0.5f), setTo(kNegDelay, 0.1f), program(0), setTo(kSerialMod, 0.0f),
      kSuspend, rate(88200.0f), kResume}},
};

constexpr float kRates[] = {22050.0f, 44100.0f, 48000.0f, 96000.0f};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// One instance at `rate` on `module` beside a model instance on `state`, from
// start-up through the case's changes; every output sample compared.
void compare(const Case& run, float rate, const host::Module& module, model::ModuleState& state) {
  SCOPED_TRACE(::testing::Message() << run.name << " at " << rate << " Hz");
  std::string error;
  auto plugin = host::Plugin::create(module, error);
  ASSERT_TRUE(plugin) << error;
  model::Effect reference(state);

  plugin->start(rate, 4096);
  reference.setSampleRate(rate);
  for (const auto& [index, value] : run.settings) {
    plugin->setParameter(index, value);
    reference.setParameter(index, value);
  }
  plugin->dispatch(effSetProgram, 0, 0);
  reference.selectProgram(0);

  const long peaksBefore = state.peaksDrawn;
  const auto frames = static_cast<std::size_t>(kSeconds * rate);
  const Stereo input = noise(frames, 777);
  const Stereo underlay = noise(frames, 4242);  // what accumulating blocks add to
  Stereo fromModule(frames), fromModel(frames);
  std::vector<std::size_t> blocks;
  for (std::size_t total = 0; total < frames; total += blocks.back())
    blocks.push_back(std::min<std::size_t>(
        static_cast<std::size_t>(kBlockSizes[blocks.size() % std::size(kBlockSizes)]),
        frames - total));
  const std::size_t changes = run.changes.size();
  std::size_t start = 0, nextChange = 0;
  for (std::size_t block = 0; block < blocks.size(); ++block) {
    // Change i comes before block (i + 1) × blocks / (changes + 1).
    while (nextChange < changes && block >= (nextChange + 1) * blocks.size() / (changes + 1)) {
      const Change& change = run.changes[nextChange++];
      switch (change.kind) {
        case Change::Set:
          plugin->setParameter(change.index, change.value);
          reference.setParameter(change.index, change.value);
          break;
        case Change::Program:
          plugin->dispatch(effSetProgram, 0, change.index);
          reference.selectProgram(change.index);
          break;
        case Change::Suspend:
          plugin->dispatch(effMainsChanged, 0, 0);
          reference.suspend();
          break;
        case Change::Resume:
          plugin->dispatch(effMainsChanged, 0, 1);
          break;
        case Change::Rate:
          plugin->dispatch(effSetSampleRate, 0, 0, nullptr, change.value);
          reference.setSampleRate(change.value);
          break;
      }
    }
    const std::size_t length = blocks[block];
    const bool replacing = block % 3 != 2;
    if (!replacing) {
      for (int c = 0; c < 2; ++c)
        for (std::size_t n = start; n < start + length; ++n)
          fromModule.channel(c)[n] = fromModel.channel(c)[n] = underlay.channel(c)[n];
    }
    float* in[2] = {const_cast<float*>(input.left.data() + start),
                    const_cast<float*>(input.right.data() + start)};
    float* out[2] = {fromModule.left.data() + start, fromModule.right.data() + start};
    if (replacing)
      plugin->processReplacing(in, out, static_cast<VstInt32>(length));
    else
      plugin->process(in, out, static_cast<VstInt32>(length));
    reference.process(in[0], in[1], fromModel.left.data() + start,
                      fromModel.right.data() + start, static_cast<std::int32_t>(length), replacing);
    start += length;
  }
  EXPECT_EQ(nextChange, run.changes.size()) << "the run ended before its last change";
  // The random peaks were in play: many bottom turns, each drawing a peak.
  EXPECT_GE(state.peaksDrawn - peaksBefore, 20) << "too few peaks drawn to test them";

  for (int c = 0; c < 2; ++c) {
    std::size_t differing = 0, first = frames;
    for (std::size_t n = 0; n < frames; ++n) {
      if (std::bit_cast<std::uint32_t>(fromModule.channel(c)[n]) !=
          std::bit_cast<std::uint32_t>(fromModel.channel(c)[n])) {
        if (differing++ == 0) first = n;
      }
    }
    EXPECT_EQ(differing, 0u) << "channel " << c << ": " << differing << " of " << frames
                             << " samples differ, the first at frame " << first << ": module "
                             << (first < frames ? fromModule.channel(c)[first] : 0.0f)
                             << ", model " << (first < frames ? fromModel.channel(c)[first] : 0.0f);
  }
  // The parameters as the host reads them back agree too.
  for (VstInt32 index = 0; index < kParamCount; ++index)
    EXPECT_EQ(plugin->getParameter(index), reference.parameter(index)) << index;
}

class WholeEffect : public ::testing::TestWithParam<Case> {};

// The rates one after another, each on a new instance of the same loaded
// module: the peak generator runs on from one instance to the next.
TEST_P(WholeEffect, ModuleGivesTheModelsSamplesBitForBitAtEveryRate) {
  FreshModule fresh;
  ASSERT_TRUE(fresh.module);
  model::ModuleState state;
  for (float rate : kRates) compare(GetParam(), rate, *fresh.module, state);
}

INSTANTIATE_TEST_SUITE_P(Cases, WholeEffect, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
