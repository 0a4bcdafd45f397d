// The state a host saves and restores: the core's record through the
// component's and the controller's calls, and every stream that is not such
// a record refused, with nothing of it applied.
#include "tests/vst3/Vst3TestHost.h"

#include <cstring>
#include <vector>

namespace qe::vst3test {
namespace {

constexpr ParamID kProgram = 14;

// An instance whose state differs from a new one's everywhere it can: a few
// parameters in several programs, and another program current. The host
// sends each change to the processor and tells the controller.
void makeDistinct(Instance& instance) {
  std::vector<float> left(64), right(64);
  float* channels[2] = {left.data(), right.data()};
  for (int32 program : {2, 11, 6}) {
    std::vector<Change> changes = {{kProgram, 0, program / 15.0}};
    // Values a float holds exactly, as the record keeps them.
    for (ParamID id = 0; id < 14; id += 3) changes.push_back({id, 10, (id + 1) / 64.0 + program / 256.0});
    ASSERT_EQ(instance.process(channels, channels, 64, changes), kResultOk);
    for (const Change& change : changes)
      ASSERT_EQ(instance.controller()->setParamNormalized(change.id, change.value), kResultOk);
  }
}

std::vector<double> shownValues(Instance& instance) {
  std::vector<double> values;
  for (ParamID id = 0; id < 16; ++id) values.push_back(instance.controller()->getParamNormalized(id));
  return values;
}

TEST(Vst3State, SavedAndRestoredWhole) {
  Instance saved;
  saved.activate(48000.0);
  makeDistinct(saved);
  const std::vector<std::uint8_t> record = saved.state();
  ASSERT_EQ(record.size(), 1292u);
  EXPECT_EQ(std::memcmp(record.data(), "QVES", 4), 0);

  Instance restored;
  restored.activate(48000.0);
  ASSERT_NE(restored.state(), record);
  ASSERT_EQ(restored.setState(record), kResultOk);
  EXPECT_EQ(restored.state(), record);
  EXPECT_EQ(shownValues(restored), shownValues(saved));
  EXPECT_EQ(restored.controller()->getParamNormalized(kProgram), 6 / 15.0);

  // The controller is given the component's state as hosts do; it shows it.
  Instance fresh;
  MemoryStream stream(record);
  ASSERT_EQ(fresh.component()->setState(&stream), kResultOk);
  stream.rewind();
  ASSERT_EQ(fresh.controller()->setComponentState(&stream), kResultOk);
  EXPECT_EQ(shownValues(fresh), shownValues(saved));
  EXPECT_EQ(fresh.state(), record);
}

// A host's stream whose reads fail.
class BrokenStream final : public HostObject<IBStream> {
 public:
  tresult QV3_API read(void*, int32, int32* got) override {
    if (got) *got = 0;
    return kInternalError;
  }
  tresult QV3_API write(void*, int32, int32*) override { return kInternalError; }
  tresult QV3_API seek(int64, int32, int64*) override { return kInternalError; }
  tresult QV3_API tell(int64*) override { return kInternalError; }
};

TEST(Vst3State, DamagedShortAndForeignStreamsAreRefusedWithNothingApplied) {
  Instance source;
  source.activate(44100.0);
  makeDistinct(source);
  const std::vector<std::uint8_t> good = source.state();
  auto changed = [&](std::size_t at, std::uint8_t byte) {
    std::vector<std::uint8_t> bytes = good;
    bytes[at] = byte;
    return bytes;
  };
  std::vector<std::uint8_t> longer = good;
  longer.push_back(0);
  std::vector<std::uint8_t> foreign(good.size());
  for (std::size_t n = 0; n < foreign.size(); ++n) foreign[n] = static_cast<std::uint8_t>(n * 37 + 11);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"one byte", {good.begin(), good.begin() + 1}},
      {"the header only", {good.begin(), good.begin() + 12}},
      {"one byte short", {good.begin(), good.end() - 1}},
      {"one byte long", longer},
      {"another magic", changed(0, 'X')},
      {"version 2", changed(4, 2)},
      {"current program 16", changed(8, 16)},
      {"current program far out", changed(11, 0x80)},
      {"foreign bytes", foreign},
  };
  Instance target;
  target.activate(44100.0);
  const std::vector<std::uint8_t> before = target.state();
  const std::vector<double> shownBefore = shownValues(target);
  for (const Case& c : cases) {
    EXPECT_EQ(target.setState(c.bytes), kResultFalse) << c.what;
    MemoryStream stream(c.bytes);
    EXPECT_EQ(target.controller()->setComponentState(&stream), kResultFalse) << c.what;
    EXPECT_EQ(target.state(), before) << c.what << " changed the state";
    EXPECT_EQ(shownValues(target), shownBefore) << c.what << " changed what the controller shows";
  }
  BrokenStream broken;
  EXPECT_EQ(target.component()->setState(&broken), kResultFalse);
  EXPECT_EQ(target.component()->getState(&broken), kResultFalse);
  EXPECT_EQ(target.component()->setState(nullptr), kInvalidArgument);
  EXPECT_EQ(target.state(), before);
  // Still usable: the good record loads.
  EXPECT_EQ(target.setState(good), kResultOk);
  EXPECT_EQ(target.state(), good);
}

}  // namespace
}  // namespace qe::vst3test
