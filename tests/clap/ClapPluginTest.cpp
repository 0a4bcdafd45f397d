// The CLAP module as a host finds it: the entry record, the factory and its
// plug-in, every extension's answers, the parameters with their texts, and
// the state.
#include "tests/clap/ClapFixture.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace claptest {
namespace {

using Entry = ClapFixture;

// The host looks a factory up by id, so both an invented id and CLAP's real preset-discovery id
// must get null here. The ASSERTs stop the test early, because the last check calls through the
// factory pointer. With one plug-in, index 1 is the first one past the end.
TEST_F(Entry, DeclaresCompatibleVersionAndOnlyThePluginFactory) {
  const clap_plugin_entry& entry = module->entry();
  EXPECT_EQ(entry.clap_version.major, 1u);
  EXPECT_EQ(entry.get_factory("clap.nonsense"), nullptr);
  EXPECT_EQ(entry.get_factory("clap.preset-discovery-factory/2"), nullptr);
  const clap_plugin_factory* factory = module->factory();
  ASSERT_NE(factory, nullptr);
  ASSERT_EQ(factory->get_plugin_count(factory), 1u);
  EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
}

TEST_F(Entry, DescribesOneStereoChorusEffect) {
  const clap_plugin_factory* factory = module->factory();
  const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->clap_version.major, 1u);
  EXPECT_STREQ(d->id, "quorvane.ensemble");
  EXPECT_STREQ(d->name, "Quorvane Ensemble");
  EXPECT_STREQ(d->vendor, "Quorvane");
  EXPECT_STREQ(d->version, QE_VERSION_TEXT);
  for (const char* text : {d->url, d->manual_url, d->support_url, d->description})
    EXPECT_NE(text, nullptr);
  std::vector<std::string> features;
  // The feature list has no count and ends at a null pointer. If that null were missing, the loop
  // would run off the array.
  for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
  EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "chorus", "stereo"}));
}

// Each refusal changes one argument of a call that otherwise succeeds: the id, then the host
// pointer, then the host's version.
TEST_F(Entry, CreatesOnlyItsOwnIdForACompatibleHost) {
  const clap_plugin_factory* factory = module->factory();
  EXPECT_EQ(factory->create_plugin(factory, host.record(), "quorvane.other"), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, host.record(), nullptr), nullptr);
  EXPECT_EQ(factory->create_plugin(factory, nullptr, "quorvane.ensemble"), nullptr);
  clap_host old = *host.record();
  // CLAP treats versions with major 0 as incompatible, so 0.9.0 has to be turned away although the
  // rest of the record is a copy of the working host.
  old.clap_version = {0, 9, 0};
  EXPECT_EQ(factory->create_plugin(factory, &old, "quorvane.ensemble"), nullptr);

  const clap_plugin* plugin = factory->create_plugin(factory, host.record(), "quorvane.ensemble");
  ASSERT_NE(plugin, nullptr);
  // Compares pointers, not contents: the plug-in must hand out the factory's own descriptor
  // record.
  EXPECT_EQ(plugin->desc, factory->get_plugin_descriptor(factory, 0));
  // A plug-in made and destroyed without init, as a scanning host may do.
  plugin->destroy(plugin);
}

TEST_F(Entry, AsksForHostExtensionsOnlyFromInit) {
  const clap_plugin_factory* factory = module->factory();
  const clap_plugin* plugin = factory->create_plugin(factory, host.record(), "quorvane.ensemble");
  ASSERT_NE(plugin, nullptr);
  // TestHost::getExtension notes each id it is asked for, so an empty list proves that
  // create_plugin did not query the host. The same list must be filled once init returns.
  EXPECT_TRUE(host.extensionsAsked().empty());
  ASSERT_TRUE(plugin->init(plugin));
  EXPECT_FALSE(host.extensionsAsked().empty());
  plugin->destroy(plugin);
}

TEST_F(Entry, WorksWithAHostThatOffersNoExtensions) {
  // Cleared before make(), because getExtension reads these flags at the moment the plug-in asks.
  // From then on each of these ids gets null, just like an unknown one.
  host.offerParams = host.offerState = host.offerTimers = host.offerFds = host.offerGui =
      host.offerThreadCheck = false;
  Instance& plugin = make();
  InputEvents events;
  events.addValue(0, 20.0);
  // The output list is null as well, so flush has to apply the value without having anywhere to
  // report to.
  plugin.params().flush(plugin.plugin(), events.list(), nullptr);
  EXPECT_EQ(plugin.value(0), 20.0);
  // The load must succeed even though this host gave the plug-in no params extension through which
  // to request a rescan.
  EXPECT_TRUE(plugin.load(plugin.save()));
}

using Extensions = ClapFixture;

TEST_F(Extensions, OffersWhatAStereoEffectNeedsAndNothingElse) {
  Instance& plugin = make();
  for (const char* id : {CLAP_EXT_AUDIO_PORTS, CLAP_EXT_PARAMS, CLAP_EXT_STATE, CLAP_EXT_LATENCY,
                         CLAP_EXT_TAIL})
    EXPECT_NE(plugin.extension<void>(id), nullptr) << id;
  // "clap.params.x" is longer than a real id and "clap.stat" is shorter, so a lookup that compares
  // only a prefix fails here. The empty id matches every prefix comparison and must find nothing
  // either.
  for (const char* id : {"clap.note-ports", "clap.nonsense", "clap.params.x", "", "clap.stat"})
    EXPECT_EQ(plugin.extension<void>(id), nullptr) << id;
  EXPECT_EQ(plugin.plugin()->get_extension(plugin.plugin(), nullptr), nullptr);
}

TEST_F(Extensions, OneStereoInputAndOutputSharingBuffers) {
  Instance& plugin = make();
  const auto* ports = plugin.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
  ASSERT_NE(ports, nullptr);
  for (bool isInput : {true, false}) {
    SCOPED_TRACE(isInput ? "input" : "output");
    ASSERT_EQ(ports->count(plugin.plugin(), isInput), 1u);
    clap_audio_port_info info;
    // Filled with a non-zero pattern first, so that a field which get() forgets to write does not
    // pass for a zero.
    std::memset(&info, 0x55, sizeof(info));
    ASSERT_TRUE(ports->get(plugin.plugin(), 0, isInput, &info));
    EXPECT_EQ(info.channel_count, 2u);
    EXPECT_STREQ(info.port_type, CLAP_PORT_STEREO);
    EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);  // 32-bit only
    // The terminator must lie inside the array. A name that filled all of it would give a length
    // of at least sizeof(info.name).
    EXPECT_LT(std::strlen(info.name), sizeof(info.name));
    clap_audio_port_info other;
    ASSERT_TRUE(ports->get(plugin.plugin(), 0, !isInput, &other));
    // Each port names the id of the opposite one as its in-place partner. The loop runs once per
    // direction, so the pairing is checked both ways, and the two ids must differ for it to mean
    // anything.
    EXPECT_EQ(info.in_place_pair, other.id);
    EXPECT_NE(info.id, other.id);
    EXPECT_FALSE(ports->get(plugin.plugin(), 1, isInput, &info));
  }
}

TEST_F(Extensions, NoLatency) {
  Instance& plugin = make();
  const auto* latency = plugin.extension<clap_plugin_latency>(CLAP_EXT_LATENCY);
  // Activated first, since CLAP ties the latency query to an active plug-in.
  ASSERT_TRUE(plugin.activate(48000.0));
  EXPECT_EQ(latency->get(plugin.plugin()), 0u);
}

// --- parameters ------------------------------------------------------------------

struct ExpectedParameter {
  const char* name;
  // In the units the display shows, while the saved state holds 0 to 1. Delay1 spans 0 to 50 ms,
  // so its default of 12.5 is stored as 0.25.
  double minimum, maximum, defaultValue;
  bool stepped;
  // The text expected for defaultValue. It is kept apart from the number because the two can
  // differ, as FeedBack1 shows with -70 and "-69 %".
  const char* defaultText;
};

// What a host lists: names, ranges in the display's units, program 0's values.
constexpr std::array<ExpectedParameter, 14> kExpected = {{
    {"Delay1", 0, 50, 12.5, false, "12.50 ms"},
    {"Depth1", 0, 50, 37.5, false, "37.50 ms"},
    {"Speed1", 0, 100, 20, false, "20"},
    // 0.15 x 200 - 100 in 32 bits is -69.99999, which the display cuts to -69.
    {"FeedBack1", -100, 100, -70, false, "-69 %"},
    {"Delay2", 0, 50, 7.5, false, "7.50 ms"},
    {"Depth2", 0, 50, 27.5, false, "27.50 ms"},
    {"Speed2", 0, 100, 30, false, "30"},
    {"FeedBack2", -100, 100, -50, false, "-50 %"},
    {"Dry Mix", 0, 100, 50, false, "50 %"},
    {"Wet Mix", 0, 100, 50, false, "50 %"},
    {"SerialMod", 0, 1, 1, true, "on"},
    {"Neg.Delay", 0, 1, 1, true, "on"},
    {"Rand. Amt", 0, 100, 0, false, "0 %"},
    {"SlowMod", 0, 1, 1, true, "on"},
}};

using Params = ClapFixture;

TEST_F(Params, ListsTheFourteenInTheDisplaysUnits) {
  Instance& plugin = make();
  const clap_plugin_params& params = plugin.params();
  ASSERT_EQ(params.count(plugin.plugin()), 14u);
  for (std::uint32_t i = 0; i < 14; ++i) {
    SCOPED_TRACE(kExpected[i].name);
    clap_param_info info;
    std::memset(&info, 0x55, sizeof(info));
    ASSERT_TRUE(params.get_info(plugin.plugin(), i, &info));
    // A parameter's id equals its index, which is why the other tests pass plain numbers such as 0
    // or 10 as ids.
    EXPECT_EQ(info.id, i);
    EXPECT_STREQ(info.name, kExpected[i].name);
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.min_value, kExpected[i].minimum);
    EXPECT_EQ(info.max_value, kExpected[i].maximum);
    // An exact comparison: FeedBack1 must report -70 itself, although its text comes from a 32-bit
    // result just short of that.
    EXPECT_EQ(info.default_value, kExpected[i].defaultValue);
    EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, kExpected[i].stepped);
    EXPECT_NE(info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
    EXPECT_EQ(info.flags & (CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY | CLAP_PARAM_IS_BYPASS |
                            CLAP_PARAM_IS_MODULATABLE),
              0u);
    // A new instance must already hold the defaults that it lists, before any event or state
    // reaches it.
    EXPECT_EQ(plugin.value(i), kExpected[i].defaultValue);
    EXPECT_EQ(plugin.text(i, plugin.value(i)), kExpected[i].defaultText);
  }
  clap_param_info info;
  EXPECT_FALSE(params.get_info(plugin.plugin(), 14, &info));
}

TEST_F(Params, AnswersNothingForUnknownIds) {
  Instance& plugin = make();
  const clap_plugin_params& params = plugin.params();
  // 14 is the first id past the table and CLAP_INVALID_ID is the largest 32-bit value, so both
  // edges of the unknown range are covered.
  for (clap_id id : {14u, 15u, 1000u, CLAP_INVALID_ID}) {
    // The 7.0 is a marker: a refused get_value must leave the caller's variable as it was.
    double value = 7.0;
    EXPECT_FALSE(params.get_value(plugin.plugin(), id, &value));
    EXPECT_EQ(value, 7.0);
    char text[32] = "untouched";
    EXPECT_FALSE(params.value_to_text(plugin.plugin(), id, 0.0, text, sizeof(text)));
    EXPECT_FALSE(params.text_to_value(plugin.plugin(), id, "1", &value));
  }
}

TEST_F(Params, TextsAsTheVst2DisplaysShowThem) {
  Instance& plugin = make();
  struct Case {
    clap_id id;
    double value;
    const char* text;
  };
  // Delays show two decimals, so 33.333 becomes "33.33 ms". Speeds are bare integers, and the
  // switches have only the texts for their two ends.
  const Case cases[] = {
      {0, 0.0, "0.00 ms"},   {0, 50.0, "50.00 ms"}, {0, 33.333, "33.33 ms"}, {1, 7.5, "7.50 ms"},
      {2, 0.0, "0"},         {2, 100.0, "100"},     {2, 55.0, "55"},         {3, -100.0, "-100 %"},
      {3, 0.0, "0 %"},       {7, 100.0, "100 %"},   {8, 0.0, "0 %"},         {9, 100.0, "100 %"},
      {10, 0.0, "off"},      {10, 1.0, "on"},       {11, 0.0, "off"},        {11, 1.0, "on"},
      {12, 25.0, "25 %"},    {13, 0.0, "off"},      {13, 1.0, "on"},
      // Outside the range: the text of the nearest end.
      {0, 80.0, "50.00 ms"}, {3, -300.0, "-100 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(plugin.text(c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST_F(Params, EveryTextReadsBackAsTheValueItShows) {
  Instance& plugin = make();
  const clap_plugin_params& params = plugin.params();
  for (clap_id id = 0; id < 14; ++id) {
    const ExpectedParameter& p = kExpected[id];
    // A switch has just its two ends to try. The others are sampled at 401 evenly spaced points,
    // which is every 0.125 ms for a delay and every 0.5 for a feedback.
    const int steps = p.stepped ? 1 : 400;
    for (int step = 0; step <= steps; ++step) {
      const double value = p.minimum + (p.maximum - p.minimum) * step / steps;
      const std::string text = plugin.text(id, value);
      // Lies below every minimum, so a call that reports success without writing a value is caught
      // by the range check.
      double back = -1e9;
      ASSERT_TRUE(params.text_to_value(plugin.plugin(), id, text.c_str(), &back))
          << p.name << " \"" << text << "\"";
      // The round trip is judged by text, because neighbouring values share one: a speed of 20.25
      // shows "20" and may read back as 20.
      EXPECT_EQ(plugin.text(id, back), text) << p.name << " " << value;
      EXPECT_GE(back, p.minimum);
      EXPECT_LE(back, p.maximum);
      // A value that its text shows as it is comes back exactly (the
      // integer displays cut 29 % to "28 %", as the VST 2 display does).
      char* end = nullptr;
      const double shown = std::strtod(text.c_str(), &end);
      // Switch texts contain no number for strtod, yet they name their value exactly, so they are
      // always held to it. Otherwise the number shown must equal the value: a speed of 20 shows
      // "20" and has to return 20, while 20.25 is let off.
      if (p.stepped || (end != text.c_str() && shown == value)) {
        EXPECT_EQ(back, value) << p.name << " " << text;
      }
    }
  }
}

TEST_F(Params, TextEntryRefusesWhatIsNoValue) {
  Instance& plugin = make();
  const clap_plugin_params& params = plugin.params();
  // "12..5" begins with a valid number and must still fail, so reading only the leading digits is
  // not enough. The unit on its own is no value either.
  for (const char* text : {"", "abc", "ms", "12..5", "--3"}) {
    double value = 7.0;
    EXPECT_FALSE(params.text_to_value(plugin.plugin(), 0, text, &value)) << text;
    EXPECT_EQ(value, 7.0);
  }
  double value = 0.0;
  EXPECT_FALSE(params.text_to_value(plugin.plugin(), 0, nullptr, &value));
  ASSERT_TRUE(params.text_to_value(plugin.plugin(), 10, "off", &value));
  EXPECT_EQ(value, 0.0);
  // Blanks on both sides and the unit are accepted around the number.
  ASSERT_TRUE(params.text_to_value(plugin.plugin(), 0, " 20 ms ", &value));
  EXPECT_EQ(value, 20.0);
}

TEST_F(Params, TextIsCutToTheBuffer) {
  Instance& plugin = make();
  const clap_plugin_params& params = plugin.params();
  char text[8];
  std::memset(text, 'x', sizeof(text));
  // The capacity counts the terminator, so 4 leaves room for three characters of "12.50 ms".
  ASSERT_TRUE(params.value_to_text(plugin.plugin(), 0, 12.5, text, 4));
  EXPECT_STREQ(text, "12.");
  // The first byte past the stated capacity still holds its fill, which shows that nothing was
  // written beyond it.
  EXPECT_EQ(text[4], 'x');
  // With no capacity there is not even room for a terminator, so the call must fail instead of
  // reporting an empty text.
  EXPECT_FALSE(params.value_to_text(plugin.plugin(), 0, 12.5, text, 0));
  EXPECT_FALSE(params.value_to_text(plugin.plugin(), 0, 12.5, nullptr, 8));
}

TEST_F(Params, FlushOutsideProcessingAppliesValuesInOrder) {
  Instance& plugin = make();
  InputEvents events;
  events.addGesture(0, true);
  events.addValue(0, 30.0);
  events.addValue(0, 20.0);  // the later one wins
  events.addGesture(0, false);
  events.addValue(3, 40.0);
  events.addValue(10, 0.0);
  events.addValue(99, 1.0);  // unknown: ignored
  clap_event_param_value foreign{};
  // The type number matches a parameter value, but types have meaning only within their event
  // space. An event from space 7 must be skipped, so parameter 1 is still at its default of 37.5
  // below.
  foreign.header = {sizeof(foreign), 0, 7, CLAP_EVENT_PARAM_VALUE, 0};  // another space
  foreign.param_id = 1;
  foreign.value = 1.0;
  events.addRaw(&foreign, sizeof(foreign));
  OutputEvents out;
  plugin.params().flush(plugin.plugin(), events.list(), out.list());
  EXPECT_EQ(plugin.value(0), 20.0);
  EXPECT_EQ(plugin.value(3), 40.0);
  EXPECT_EQ(plugin.value(10), 0.0);
  EXPECT_EQ(plugin.value(1), 37.5);
  // Changes that came from the host are not echoed back to it.
  EXPECT_TRUE(out.events().empty());
  // Values outside the range are held at its ends.
  events.clear();
  events.addValue(0, 1000.0);
  // NaN is neither above nor below any limit, so it needs a rule of its own: it becomes the
  // minimum, here -100.
  events.addValue(3, std::nan(""));
  plugin.params().flush(plugin.plugin(), events.list(), out.list());
  EXPECT_EQ(plugin.value(0), 50.0);
  EXPECT_EQ(plugin.value(3), -100.0);
}

// --- state ------------------------------------------------------------------------

using State = ClapFixture;

// Reads four bytes with the lowest first, whatever the machine's own order. The top byte is cast
// before its shift, because as an int a byte of 0x80 or more would not fit after moving up 24
// bits. The caller must make sure that at + 4 bytes exist.
std::uint32_t word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// The reverse of word(): it overwrites four existing bytes and does not grow the vector.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) bytes[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
}

// Copies the bit pattern unchanged, so that NaN and out-of-range values can be planted in a record
// too.
void putFloat(std::vector<std::uint8_t>& bytes, std::size_t at, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  putWord(bytes, at, bits);
}

// A 12-byte header of magic, version and current program, then 16 programs of 80 bytes: 12 + 16 x
// 80 = 1292.
constexpr std::size_t kRecord = 1292;
// A program is a 24-byte name followed by 14 floats, 24 + 14 x 4 = 80 bytes. Program 5 starts at
// 12 + 400 = 412, and its first parameter at 436.
constexpr std::size_t programAt(int program) { return 12 + 80 * static_cast<std::size_t>(program); }

TEST_F(State, SavesTheRecordOfAllProgramsAndTheCurrentOne) {
  Instance& plugin = make();
  InputEvents events;
  events.addValue(0, 20.0);
  plugin.params().flush(plugin.plugin(), events.list(), nullptr);
  const auto bytes = plugin.save();
  // Has to stop the test on a wrong size, because the reads below index into the bytes without
  // checking.
  ASSERT_EQ(bytes.size(), kRecord);
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes.data()), 4), "QVES");
  EXPECT_EQ(word(bytes, 4), 1u);
  EXPECT_EQ(word(bytes, 8), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes.data() + programAt(0)), "Quorvane Ensemble");
  float delay;
  std::memcpy(&delay, bytes.data() + programAt(0) + 24, 4);
  // Stored as a fraction of the range: 20 ms of 50 ms is 0.4.
  EXPECT_EQ(delay, 0.4f);
}

TEST_F(State, BringsBackEveryProgramInAnotherInstance) {
  Instance& first = make();
  auto bytes = first.save();
  ASSERT_EQ(bytes.size(), kRecord);
  // Program 5 current, with a name and values of its own.
  putWord(bytes, 8, 5);
  // The whole name field is cleared first, so that nothing of the old name remains behind "Wide"
  // and the name stays terminated.
  std::memset(bytes.data() + programAt(5), 0, 24);
  std::memcpy(bytes.data() + programAt(5), "Wide", 4);
  // The remainder keeps the values between 0 and 0.9; from parameter 10 on they start again at 0.
  for (int p = 0; p < 14; ++p) putFloat(bytes, programAt(5) + 24 + 4 * p, 0.1f * (p % 10));
  ASSERT_TRUE(first.load(bytes));
  // One load asks for one rescan, through which the host learns of the new values. This is checked
  // before the second instance loads, which uses the host too.
  EXPECT_EQ(host.rescans.load(), 1);
  EXPECT_EQ(first.value(0), 0.0);
  EXPECT_EQ(first.value(1), 5.0);   // 0.1 x 50 ms
  EXPECT_EQ(first.value(3), -40.0);  // 0.3 bipolar

  Instance& second = make();
  ASSERT_TRUE(second.load(first.save()));
  // Equal byte for byte: the switch with id 11 was given 0.1 and must keep it, not be rounded to 0
  // or 1. The fifteen programs that are not current have to survive as well.
  EXPECT_EQ(second.save(), bytes);
  for (clap_id id = 0; id < 14; ++id) EXPECT_EQ(second.value(id), first.value(id)) << id;
}

TEST_F(State, ReadsAndWritesStreamsThatMoveOneByteAtATime) {
  Instance& plugin = make();
  const auto whole = plugin.save();
  // Accepts one byte per call, so save must go on with the rest after each short write.
  OutStream out(1);
  ASSERT_TRUE(plugin.state().save(plugin.plugin(), out.stream()));
  EXPECT_EQ(out.bytes, whole);
  InStream in(whole, 1);
  EXPECT_TRUE(plugin.state().load(plugin.plugin(), in.stream()));
}

TEST_F(State, RefusesDamagedRecordsAndKeepsWhatItHad) {
  Instance& plugin = make();
  InputEvents events;
  events.addValue(0, 20.0);
  // Moves the delay off its default, so that a refused load which falls back to defaults shows up
  // as a difference from good.
  plugin.params().flush(plugin.plugin(), events.list(), nullptr);
  const auto good = plugin.save();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto changed = [&](std::size_t at, std::uint32_t value) {
    auto bytes = good;
    putWord(bytes, at, value);
    return bytes;
  };
  // Cuts the good record short or extends it with zeros, so only the length is wrong.
  auto sized = [&](std::size_t size) {
    auto bytes = good;
    bytes.resize(size, 0);
    return bytes;
  };
  // The versions tried lie on either side of the valid 1. Program 16 is the first past 0 to 15,
  // and 0xFFFFFFFF would slip under the upper limit if it were read as a signed -1.
  const Case cases[] = {
      {"empty", {}},
      {"one byte short", sized(kRecord - 1)},
      {"one byte long", sized(kRecord + 1)},
      {"twice as long", sized(2 * kRecord)},
      {"other magic", changed(0, 0x53455652)},
      {"version 2", changed(4, 2)},
      {"version 0", changed(4, 0)},
      {"program 16", changed(8, 16)},
      {"program -1", changed(8, 0xFFFFFFFF)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(plugin.load(c.bytes)) << c.what;
    // Compares the full record after each refusal, so a load that stored part of the data before
    // finding the damage would fail here.
    EXPECT_EQ(plugin.save(), good) << c.what;
  }
  EXPECT_EQ(host.rescans.load(), 0);
  // A stream that fails on the way, however far it got.
  for (std::size_t failAfter : {std::size_t{0}, std::size_t{12}, kRecord - 1}) {
    // Fails before the first byte, right after the 12-byte header, and one byte before the end.
    InStream in(good, 100, failAfter);
    EXPECT_FALSE(plugin.state().load(plugin.plugin(), in.stream())) << failAfter;
    OutStream out(100, failAfter);
    EXPECT_FALSE(plugin.state().save(plugin.plugin(), out.stream())) << failAfter;
  }
  // A whole record followed by an error, not by the end.
  InStream failing(good, 100, kRecord);
  // After all 1292 bytes the next read answers -1 where a finished stream answers 0. Load can tell
  // the two apart only by reading on past the record.
  EXPECT_FALSE(plugin.state().load(plugin.plugin(), failing.stream()));
  EXPECT_EQ(plugin.value(0), 20.0);
}

TEST_F(State, ClampsValuesOutsideTheRange) {
  Instance& plugin = make();
  auto bytes = plugin.save();
  // Offsets 24, 28 and 32 in a program are parameters 0, 1 and 2. The 7.0 is held at 1, which is
  // 50 ms, and both NaN and -1 become 0.
  putFloat(bytes, programAt(0) + 24, 7.0f);
  putFloat(bytes, programAt(0) + 28, std::nanf(""));
  putFloat(bytes, programAt(0) + 32, -1.0f);
  // Bad values are corrected and the load succeeds, unlike a bad header, which refuses the whole
  // record.
  ASSERT_TRUE(plugin.load(bytes));
  EXPECT_EQ(plugin.value(0), 50.0);
  EXPECT_EQ(plugin.value(1), 0.0);
  EXPECT_EQ(plugin.value(2), 0.0);
}

}  // namespace
}  // namespace claptest
