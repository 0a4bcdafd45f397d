// The LV2 bundle as an LV2 host sees it, loaded with lilv from the build's
// bundle folder: its description, and its audio against the VST 2 module's
// for the same settings, block for block and bit for bit. The VST 2 module is
// driven as a VST 2 host drives it (parameters, sample rate, block size,
// resume, then parameter changes between blocks); the LV2 plug-in gets the
// same changes as control values in the unit the display shows.
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ParameterTable.h"
#include "host/PluginHost.h"
#include "tests/lv2/LilvBundle.h"

namespace {

constexpr std::uint32_t kControls = 14;
static_assert(kControls == core::kNumParameters);
constexpr std::uint32_t kPorts = 18;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

using lv2test::Bundle;
using lv2test::kUri;

// What a host sees of each control port.
struct PortCase {
  const char* symbol;
  const char* name;
  float minimum, maximum, defaultValue;
  const char* unit;  // units:unit, or null
  bool toggled;
};

const PortCase kPortTable[kControls] = {
    {"delay1", "Delay1", 0, 50, 12.5f, LV2_UNITS__ms, false},
    {"depth1", "Depth1", 0, 50, 37.5f, LV2_UNITS__ms, false},
    {"speed1", "Speed1", 0, 100, 20, nullptr, false},
    {"feedback1", "FeedBack1", -100, 100, -70, LV2_UNITS__pc, false},
    {"delay2", "Delay2", 0, 50, 7.5f, LV2_UNITS__ms, false},
    {"depth2", "Depth2", 0, 50, 27.5f, LV2_UNITS__ms, false},
    {"speed2", "Speed2", 0, 100, 30, nullptr, false},
    {"feedback2", "FeedBack2", -100, 100, -50, LV2_UNITS__pc, false},
    {"drymix", "Dry Mix", 0, 100, 50, LV2_UNITS__pc, false},
    {"wetmix", "Wet Mix", 0, 100, 50, LV2_UNITS__pc, false},
    {"serialmod", "SerialMod", 0, 1, 1, nullptr, true},
    {"negdelay", "Neg.Delay", 0, 1, 1, nullptr, true},
    {"randamt", "Rand. Amt", 0, 100, 0, LV2_UNITS__pc, false},
    {"slowmod", "SlowMod", 0, 1, 1, nullptr, true},
};

TEST(Lv2Description, PortsInTheDisplayedUnitsWithTheVst2Names) {
  Bundle bundle;
  const LilvPlugin* plugin = bundle.plugin();
  ASSERT_NE(plugin, nullptr) << "no " << kUri << " in " << QE_LV2_BUNDLE;
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kPorts);
  LilvNode* controlClass = bundle.uri(LV2_CORE__ControlPort);
  LilvNode* inputClass = bundle.uri(LV2_CORE__InputPort);
  LilvNode* outputClass = bundle.uri(LV2_CORE__OutputPort);
  LilvNode* audioClass = bundle.uri(LV2_CORE__AudioPort);
  LilvNode* unitPredicate = bundle.uri(LV2_UNITS__unit);
  LilvNode* toggled = bundle.uri(LV2_CORE__toggled);
  std::vector<float> minimum(kPorts), maximum(kPorts), defaults(kPorts);
  lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
  for (std::uint32_t index = 0; index < kControls; ++index) {
    const PortCase& expected = kPortTable[index];
    SCOPED_TRACE(expected.symbol);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    EXPECT_TRUE(lilv_port_is_a(plugin, port, controlClass));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, inputClass));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), expected.symbol);
    LilvNode* name = lilv_port_get_name(plugin, port);
    EXPECT_STREQ(lilv_node_as_string(name), expected.name);
    lilv_node_free(name);
    EXPECT_EQ(minimum[index], expected.minimum);
    EXPECT_EQ(maximum[index], expected.maximum);
    EXPECT_EQ(defaults[index], expected.defaultValue);
    LilvNodes* units = lilv_port_get_value(plugin, port, unitPredicate);
    if (expected.unit) {
      ASSERT_EQ(lilv_nodes_size(units), 1u);
      EXPECT_STREQ(lilv_node_as_uri(lilv_nodes_get_first(units)), expected.unit);
    } else {
      EXPECT_EQ(lilv_nodes_size(units), 0u);
    }
    lilv_nodes_free(units);
    EXPECT_EQ(lilv_port_has_property(plugin, port, toggled), expected.toggled);
  }
  // The audio ports as the left and right of a stereo input and output
  // group, which hosts such as GStreamer's lv2 element require.
  LilvNode* groupPredicate = bundle.uri(LV2_PORT_GROUPS__group);
  LilvNode* designation = bundle.uri(LV2_CORE__designation);
  LilvNode* rdfType = bundle.uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
  LilvNode* stereoGroup = bundle.uri(LV2_PORT_GROUPS__StereoGroup);
  for (std::uint32_t index = kControls; index < kPorts; ++index) {
    SCOPED_TRACE(index);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    const bool input = index < kControls + 2;
    EXPECT_TRUE(lilv_port_is_a(plugin, port, audioClass));
    EXPECT_TRUE(lilv_port_is_a(plugin, port, input ? inputClass : outputClass));
    LilvNode* group = lilv_port_get(plugin, port, groupPredicate);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(group),
                 input ? "urn:quorvane:ensemble#in" : "urn:quorvane:ensemble#out");
    EXPECT_TRUE(lilv_world_ask(bundle.world(), group, rdfType, stereoGroup));
    lilv_node_free(group);
    LilvNode* side = lilv_port_get(plugin, port, designation);
    ASSERT_NE(side, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(side),
                 (index - kControls) % 2 == 0 ? LV2_PORT_GROUPS__left : LV2_PORT_GROUPS__right);
    lilv_node_free(side);
  }
  for (LilvNode* node : {groupPredicate, designation, rdfType, stereoGroup}) lilv_node_free(node);
  // Hosts show the company as the vendor.
  LilvNode* author = lilv_plugin_get_author_name(plugin);
  ASSERT_NE(author, nullptr);
  EXPECT_STREQ(lilv_node_as_string(author), "Quorvane");
  lilv_node_free(author);
  EXPECT_FALSE(lilv_plugin_has_latency(plugin));
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  EXPECT_EQ(lilv_nodes_size(required), 0u);
  lilv_nodes_free(required);
  LilvNode* hardRt = bundle.uri(LV2_CORE__hardRTCapable);
  EXPECT_TRUE(lilv_plugin_has_feature(plugin, hardRt));
  LilvUIs* uis = lilv_plugin_get_uis(plugin);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  LilvNode* x11 = bundle.uri(LV2_UI__X11UI);
  EXPECT_TRUE(lilv_ui_is_a(ui, x11));
  for (LilvNode* node : {controlClass, inputClass, outputClass, audioClass, unitPredicate, toggled,
                         hardRt, x11})
    lilv_node_free(node);
  lilv_uis_free(uis);
}

// One plug-in instance, its ports connected to buffers of its own.
class Lv2Instance {
 public:
  // inPlace: the output ports share the input ports' buffers, as hosts may
  // connect them.
  Lv2Instance(const Bundle& bundle, double rate, std::uint32_t maxBlock, bool inPlace = false)
      : instance_(lilv_plugin_instantiate(bundle.plugin(), rate, nullptr)),
        inPlace_(inPlace),
        in_(2, std::vector<float>(maxBlock)),
        out_(2, std::vector<float>(maxBlock)) {
    for (std::uint32_t i = 0; i < kControls; ++i) controls_[i] = kPortTable[i].defaultValue;
    if (!instance_) return;
    for (std::uint32_t i = 0; i < kControls; ++i)
      lilv_instance_connect_port(instance_, i, &controls_[i]);
    for (std::uint32_t c = 0; c < 2; ++c) {
      lilv_instance_connect_port(instance_, kControls + c, in_[c].data());
      lilv_instance_connect_port(instance_, kControls + 2 + c,
                                 inPlace ? in_[c].data() : out_[c].data());
    }
    lilv_instance_activate(instance_);
  }
  ~Lv2Instance() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  bool valid() const { return instance_ != nullptr; }
  float& control(std::uint32_t port) { return controls_[port]; }
  void restart() {
    lilv_instance_deactivate(instance_);
    lilv_instance_activate(instance_);
  }
  void run(const float* left, const float* right, std::uint32_t frames, float* outLeft,
           float* outRight) {
    std::memcpy(in_[0].data(), left, frames * sizeof(float));
    std::memcpy(in_[1].data(), right, frames * sizeof(float));
    lilv_instance_run(instance_, frames);
    const std::vector<std::vector<float>>& out = inPlace_ ? in_ : out_;
    std::memcpy(outLeft, out[0].data(), frames * sizeof(float));
    std::memcpy(outRight, out[1].data(), frames * sizeof(float));
  }

 private:
  LilvInstance* instance_;
  bool inPlace_;
  float controls_[kControls];
  std::vector<std::vector<float>> in_, out_;
};

// The VST 2 module, loaded as a host loads it, with one effect.
struct Vst2Reference {
  Vst2Reference() {
    module = host::Module::open(QE_MODULE_PATH, error);
    if (module) plugin = host::Plugin::create(*module, error);
  }
  bool valid() const { return plugin != nullptr; }
  std::string error;
  std::unique_ptr<host::Module> module;  // outlives the plug-in
  std::unique_ptr<host::Plugin> plugin;
};

// A change between blocks: the control value the LV2 host writes, and the
// normalised value a VST 2 host hands over for the same display.
struct Change {
  std::uint32_t beforeBlock;
  std::uint32_t index;
  float control;
  float normalised;
};

struct StreamCase {
  const char* name;
  double rate;
  std::vector<std::uint32_t> blocks;  // frames per run, cycled
  std::vector<Change> changes;
  bool inPlace = false;
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// A signal with content everywhere in the band: two tones and white noise.
std::vector<float> testSignal(std::size_t frames, double rate, double tone, std::uint32_t seed) {
  std::vector<float> signal(frames);
  std::uint32_t state = seed;
  for (std::size_t n = 0; n < frames; ++n) {
    state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    const double t = static_cast<double>(n) / rate;
    signal[n] = static_cast<float>(0.4 * std::sin(2.0 * M_PI * tone * t) +
                                   0.2 * std::sin(2.0 * M_PI * 3.1 * tone * t) + 0.1 * noise);
  }
  return signal;
}

void expectSameStream(const StreamCase& c, std::uint32_t totalBlocks) {
  Bundle bundle;
  ASSERT_NE(bundle.plugin(), nullptr);
  std::uint32_t longest = 0;
  for (std::uint32_t b : c.blocks) longest = b > longest ? b : longest;
  Lv2Instance lv2(bundle, c.rate, longest, c.inPlace);
  ASSERT_TRUE(lv2.valid());

  Vst2Reference reference;
  ASSERT_TRUE(reference.valid()) << reference.error;
  host::Plugin* vst = reference.plugin.get();
  // What the LV2 controls hold at the first run, a VST 2 host sets before it
  // sets the sample rate (which restarts the voices with them).
  for (const Change& change : c.changes)
    if (change.beforeBlock == 0) vst->setParameter(static_cast<VstInt32>(change.index), change.normalised);
  vst->start(static_cast<float>(c.rate), static_cast<VstInt32>(longest));

  std::size_t frames = 0;
  for (std::uint32_t b = 0; b < totalBlocks; ++b) frames += c.blocks[b % c.blocks.size()];
  const std::vector<float> left = testSignal(frames, c.rate, 220.0, 1);
  const std::vector<float> right = testSignal(frames, c.rate, 330.0, 2);
  std::vector<float> lv2Out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
  host::StereoBuffer vstIn(longest), vstOut(longest);

  std::size_t at = 0;
  for (std::uint32_t b = 0; b < totalBlocks; ++b) {
    for (const Change& change : c.changes) {
      if (change.beforeBlock != b) continue;
      lv2.control(change.index) = change.control;
      if (b > 0) vst->setParameter(static_cast<VstInt32>(change.index), change.normalised);
    }
    const std::uint32_t n = c.blocks[b % c.blocks.size()];
    lv2.run(left.data() + at, right.data() + at, n, lv2Out[0].data() + at,
            lv2Out[1].data() + at);
    vstIn.resize(n);
    vstOut.resize(n);
    std::copy_n(left.data() + at, n, vstIn.left().data());
    std::copy_n(right.data() + at, n, vstIn.right().data());
    vst->processReplacing(vstIn.channels(), vstOut.channels(), static_cast<VstInt32>(n));
    for (int ch = 0; ch < 2; ++ch) {
      for (std::uint32_t i = 0; i < n; ++i) {
        const float expected = vstOut.channel(ch)[i];
        const float actual = lv2Out[ch][at + i];
        if (std::bit_cast<std::uint32_t>(expected) != std::bit_cast<std::uint32_t>(actual)) {
          FAIL() << c.name << ": channel " << ch << ", frame " << at + i << " (block " << b
                 << "): LV2 " << actual << ", VST 2 " << expected;
        }
      }
    }
    at += n;
  }
  // The comparison means something only if the effect did something.
  double difference = 0.0;
  for (std::size_t i = 0; i < frames; ++i) difference += std::fabs(lv2Out[0][i] - left[i]);
  EXPECT_GT(difference / static_cast<double>(frames), 1e-3);
}

class Lv2AgainstVst2 : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Lv2AgainstVst2, SameSamplesForTheSameSettings) { expectSameStream(GetParam(), 60); }

INSTANTIATE_TEST_SUITE_P(
    RatesBlocksAndChanges, Lv2AgainstVst2,
    ::testing::Values(
        StreamCase{"defaults", 44100, {512}, {}},
        StreamCase{"parallel, odd blocks",
                   48000,
                   {1, 7, 129, 1000, 333},
                   {{0, 10, 0.0f, 0.0f},    // SerialMod off: voices side by side
                    {5, 0, 20.0f, 0.4f},    // Delay1 20 ms
                    {9, 3, 40.0f, 0.7f},    // FeedBack1 +40 %
                    {14, 6, 70.0f, 0.7f},   // Speed2 70
                    {20, 13, 0.0f, 0.0f},   // SlowMod off: the fast range
                    {31, 11, 0.0f, 1.0f},   // Neg.Delay off: the wet signal inverted
                    {40, 9, 80.0f, 0.8f}}}, // WetMix 80 %
        StreamCase{"serial, every control",
                   96000,
                   {256, 4097, 3},
                   {{0, 1, 10.0f, 0.2f},    // Depth1 10 ms
                    {0, 12, 60.0f, 0.6f},   // RandAmt 60 %
                    {3, 7, -100.0f, 0.0f},  // FeedBack2 -100 %
                    {6, 4, 32.5f, 0.65f},   // Delay2 32.5 ms
                    {6, 5, 3.25f, 0.065f},  // Depth2 3.25 ms
                    {11, 8, 25.0f, 0.25f},  // DryMix 25 %
                    {17, 2, 5.0f, 0.05f},   // Speed1 5
                    {25, 10, 0.0f, 0.0f},   // to parallel
                    {33, 10, 1.0f, 1.0f}}}, // and back to serial
        StreamCase{"bad values as the VST 2 module takes bad values",
                   22050,
                   {64, 0, 65},  // a host may run no frames at all
                   {{0, 4, 80.0f, 1.6f},         // beyond the range
                    {2, 2, -30.0f, -0.3f},       // below it
                    {4, 1, kNaN, kNaN},          // not a number
                    {6, 3, kInf, kInf},          // infinite
                    {8, 11, kNaN, kNaN},         // a switch not a number
                    {10, 10, 0.5f, 0.5f},        // a switch half on
                    {12, 7, -kInf, -kInf},
                    {14, 0, 1.0e30f, 2.0e28f}}},
        StreamCase{"in place",
                   44100,
                   {100, 1, 2047},
                   {{0, 10, 0.0f, 0.0f}, {4, 3, 90.0f, 0.95f}, {8, 10, 1.0f, 1.0f}},
                   true}),
    [](const auto& param) {
      std::string name = param.param.name;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Lv2Instance, RefusesSampleRatesTheEffectCannotRun) {
  Bundle bundle;
  ASSERT_NE(bundle.plugin(), nullptr);
  for (double rate : {0.0, 500.0, -44100.0, 1.0e9, std::nan("")}) {
    LilvInstance* instance = lilv_plugin_instantiate(bundle.plugin(), rate, nullptr);
    EXPECT_EQ(instance, nullptr) << rate;
    if (instance) lilv_instance_free(instance);
  }
}

// A host activates again after deactivating: the delay lines empty and the
// modulation starts over, as a VST 2 program selection restarts it.
TEST(Lv2Instance, ActivatingAgainRestartsAsSelectingTheProgramDoes) {
  Bundle bundle;
  constexpr std::uint32_t kBlock = 300;
  Lv2Instance lv2(bundle, 44100, kBlock);
  ASSERT_TRUE(lv2.valid());
  Vst2Reference reference;
  ASSERT_TRUE(reference.valid()) << reference.error;
  host::Plugin* vst = reference.plugin.get();
  lv2.control(3) = 60.0f;
  vst->setParameter(3, 0.8f);
  vst->start(44100.0f, kBlock);
  const std::vector<float> signal = testSignal(kBlock * 20, 44100, 440.0, 3);
  std::vector<float> lv2Out(kBlock), lv2Right(kBlock);
  host::StereoBuffer in(kBlock), out(kBlock);
  for (int block = 0; block < 20; ++block) {
    if (block == 10) {
      lv2.restart();
      vst->dispatch(vst2::effSetProgram, 0, 0);
    }
    const float* x = signal.data() + block * kBlock;
    lv2.run(x, x, kBlock, lv2Out.data(), lv2Right.data());
    std::copy_n(x, kBlock, in.left().data());
    std::copy_n(x, kBlock, in.right().data());
    vst->processReplacing(in.channels(), out.channels(), kBlock);
    for (std::uint32_t i = 0; i < kBlock; ++i)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lv2Out[i]), std::bit_cast<std::uint32_t>(out.left()[i]))
          << "block " << block << ", frame " << i;
  }
}

}  // namespace
