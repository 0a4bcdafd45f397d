// The plug-in's state as LV2 hosts keep it: saved by lilv into a state file,
// brought back into a new instance, the default program's preset applied,
// damaged records refused, and a save taken while run changes the controls.
// Records are made with the effect's own state writer (core/State.h).
#include <gtest/gtest.h>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/EnsembleEffect.h"
#include "core/Parameters.h"
#include "core/State.h"
#include "tests/lv2/LilvBundle.h"

namespace {

using lv2test::Bundle;
using Record = std::vector<std::uint8_t>;

constexpr std::uint32_t kControls = core::kNumParameters;
constexpr std::uint32_t kBlock = 256;
constexpr const char* kRecordKey = "urn:quorvane:ensemble#programs";
constexpr const char* kRecordType = "urn:quorvane:ensemble#ProgramRecord";

// urid:map and urid:unmap over one list of URIs.
class UridMap {
 public:
  UridMap() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
      return static_cast<UridMap*>(handle)->map(uri);
    };
    unmap_.handle = this;
    unmap_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
      return static_cast<UridMap*>(handle)->unmap(urid);
    };
  }
  LV2_URID map(const char* uri) {
    for (std::size_t i = 0; i < uris_.size(); ++i)
      if (uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
    uris_.emplace_back(uri);
    return static_cast<LV2_URID>(uris_.size());
  }
  const char* unmap(LV2_URID urid) const {
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
  }
  LV2_URID_Map* mapFeature() { return &map_; }
  LV2_URID_Unmap* unmapFeature() { return &unmap_; }

 private:
  LV2_URID_Map map_;
  LV2_URID_Unmap unmap_;
  std::vector<std::string> uris_;
};

// One instance as a host runs it: control ports on values of the test's
// own, audio on buffers of its own.
class Instance {
 public:
  Instance(const Bundle& bundle, UridMap& urids, bool withMap = true)
      : plugin_(bundle.plugin()), in_(2 * kBlock), out_(2 * kBlock) {
    mapFeature_ = {LV2_URID__map, urids.mapFeature()};
    unmapFeature_ = {LV2_URID__unmap, urids.unmapFeature()};
    features_[0] = withMap ? &mapFeature_ : nullptr;
    features_[1] = withMap ? &unmapFeature_ : nullptr;
    std::vector<float> minimum(kControls + 4), maximum(kControls + 4), defaults(kControls + 4);
    lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
    for (std::uint32_t i = 0; i < kControls; ++i) controls_[i] = defaults[i];
    instance_ = lilv_plugin_instantiate(plugin_, 48000, features_);
    if (!instance_) return;
    for (std::uint32_t i = 0; i < kControls; ++i) lilv_instance_connect_port(instance_, i, &controls_[i]);
    for (std::uint32_t c = 0; c < 2; ++c) {
      lilv_instance_connect_port(instance_, kControls + c, in_.data() + c * kBlock);
      lilv_instance_connect_port(instance_, kControls + 2 + c, out_.data() + c * kBlock);
    }
    lilv_instance_activate(instance_);
    state_ = static_cast<const LV2_State_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_STATE__interface));
  }
  ~Instance() {
    if (!instance_) return;
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
  }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  bool valid() const { return instance_ && state_; }
  LilvInstance* lilv() const { return instance_; }
  const LV2_Feature* const* features() const { return features_; }
  float& control(std::uint32_t port) { return controls_[port]; }

  // One block of a fixed signal; answers the left output.
  std::vector<float> run(std::uint32_t block) {
    for (std::uint32_t n = 0; n < kBlock; ++n) {
      const double t = static_cast<double>(block * kBlock + n);
      in_[n] = static_cast<float>(0.5 * std::sin(t * 0.031));
      in_[kBlock + n] = static_cast<float>(0.5 * std::sin(t * 0.047));
    }
    lilv_instance_run(instance_, kBlock);
    return std::vector<float>(out_.begin(), out_.begin() + kBlock);
  }

  // The state interface called directly, as a host of its own would.
  LV2_State_Status save(Record& record, std::uint32_t* type = nullptr) const {
    Stored stored;
    const LV2_State_Status status = state_->save(
        lilv_instance_get_handle(instance_),
        [](LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
           std::uint32_t valueType, std::uint32_t flags) {
          auto* into = static_cast<Stored*>(handle);
          ++into->count;
          into->key = key;
          into->type = valueType;
          into->flags = flags;
          const auto* bytes = static_cast<const std::uint8_t*>(value);
          into->bytes.assign(bytes, bytes + size);
          return LV2_STATE_SUCCESS;
        },
        &stored, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
    record = stored.bytes;
    if (type) *type = stored.type;
    if (status == LV2_STATE_SUCCESS) {
      EXPECT_EQ(stored.count, 1);
      EXPECT_EQ(stored.flags, static_cast<std::uint32_t>(LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE));
    }
    return status;
  }
  // Restores `record` under `key` with `type`; a null record is an empty state.
  LV2_State_Status restore(const Record* record, LV2_URID key, LV2_URID type) {
    Offered offered{record, key, type};
    return state_->restore(
        lilv_instance_get_handle(instance_),
        [](LV2_State_Handle handle, std::uint32_t wanted, std::size_t* size, std::uint32_t* valueType,
           std::uint32_t* flags) -> const void* {
          const auto* from = static_cast<const Offered*>(handle);
          if (!from->record || wanted != from->key) return nullptr;
          *size = from->record->size();
          *valueType = from->type;
          *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
          return from->record->data();
        },
        &offered, 0, features_);
  }

 private:
  struct Stored {
    int count = 0;
    std::uint32_t key = 0, type = 0, flags = 0;
    Record bytes;
  };
  struct Offered {
    const Record* record;
    LV2_URID key, type;
  };
  const LilvPlugin* plugin_;
  LV2_Feature mapFeature_{}, unmapFeature_{};
  const LV2_Feature* features_[3] = {};
  LilvInstance* instance_ = nullptr;
  const LV2_State_Interface* state_ = nullptr;
  float controls_[kControls] = {};
  std::vector<float> in_, out_;
};

// Sixteen programs that differ in every value and name, program `current`
// selected.
Record distinctPrograms(std::int32_t current) {
  core::EnsembleEffect effect;
  for (std::int32_t program = 0; program < core::kNumPrograms; ++program) {
    effect.setProgram(program);
    for (std::int32_t index = 0; index < core::kNumParameters; ++index)
      effect.setParameter(index, static_cast<float>((program * 14 + index) % 61 + 1) / 64.0f);
    char name[core::kProgramNameSize];
    std::snprintf(name, sizeof(name), "Program %d of 16", program + 1);
    effect.setProgramName(name);
  }
  effect.setProgram(current);
  std::uint8_t record[core::kStateSize];
  core::saveState(effect, record);
  return Record(record, record + sizeof(record));
}

// What a new instance saves.
Record freshRecord() {
  core::EnsembleEffect effect;
  std::uint8_t record[core::kStateSize];
  core::saveState(effect, record);
  return Record(record, record + sizeof(record));
}

float recordValue(const Record& record, std::int32_t program, std::int32_t index) {
  std::uint32_t bits = 0;
  const std::size_t at = core::kStateHeaderSize + static_cast<std::size_t>(program) * core::kStateProgramSize +
                         core::kProgramNameSize + 4 * static_cast<std::size_t>(index);
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(record[at + i]) << (8 * i);
  return std::bit_cast<float>(bits);
}

// The control values that show program `program` of `record`.
void showProgram(Instance& instance, const Record& record, std::int32_t program) {
  for (std::uint32_t port = 0; port < kControls; ++port) {
    const auto index = static_cast<std::int32_t>(port);
    instance.control(port) = core::controlFromNormalised(index, recordValue(record, program, index));
  }
}

void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                  std::uint32_t type) {
  auto* instance = static_cast<Instance*>(user);
  // The control ports' symbols are the parameter identifiers in lower case.
  for (std::uint32_t port = 0; port < kControls; ++port) {
    std::string expected = core::kParameters[port].identifier;
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (expected != symbol) continue;
    ASSERT_EQ(size, sizeof(float));
    (void)type;
    std::memcpy(&instance->control(port), value, sizeof(float));
  }
}

struct PortSource {
  Instance* instance;
  UridMap* urids;
};

const void* portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) {
  auto* source = static_cast<PortSource*>(user);
  for (std::uint32_t port = 0; port < kControls; ++port) {
    std::string name = core::kParameters[port].identifier;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != symbol) continue;
    *size = sizeof(float);
    *type = source->urids->map(LV2_ATOM__Float);
    return &source->instance->control(port);
  }
  *size = 0;
  *type = 0;
  return nullptr;
}

// The bundle and the host's URIDs, for each test.
class Lv2State : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(bundle.plugin(), nullptr); }
  Bundle bundle;
  UridMap urids;
};

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/qe-lv2-state.XXXXXX";
    const char* made = mkdtemp(pattern);
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every program, its name and the current one go through lilv's state file
// into another instance, and the ports the host sets after the restore agree
// with the restored program: the second instance saves the very same record
// and sounds as an instance set to those values from the start.
TEST_F(Lv2State, LilvSavesAndRestoresEveryProgram) {
  const LV2_URID key = urids.map(kRecordKey);
  const LV2_URID type = urids.map(kRecordType);
  constexpr std::int32_t kCurrent = 5;
  const Record programs = distinctPrograms(kCurrent);

  Instance first(bundle, urids);
  ASSERT_TRUE(first.valid());
  ASSERT_EQ(first.restore(&programs, key, type), LV2_STATE_SUCCESS);
  showProgram(first, programs, kCurrent);
  first.run(0);
  Record saved;
  std::uint32_t savedType = 0;
  ASSERT_EQ(first.save(saved, &savedType), LV2_STATE_SUCCESS);
  EXPECT_EQ(saved, programs);
  EXPECT_EQ(savedType, type);

  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  PortSource source{&first, &urids};
  LilvState* state = lilv_state_new_from_instance(
      bundle.plugin(), first.lilv(), urids.mapFeature(), nullptr, nullptr, nullptr, dir.path().c_str(),
      portValue, &source, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, first.features());
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(lilv_state_save(bundle.world(), urids.mapFeature(), urids.unmapFeature(), state, nullptr,
                            dir.path().c_str(), "state.ttl"),
            0);
  lilv_state_free(state);

  Instance second(bundle, urids);
  ASSERT_TRUE(second.valid());
  const std::string file = dir.path() + "/state.ttl";
  LilvState* loaded = lilv_state_new_from_file(bundle.world(), urids.mapFeature(), nullptr, file.c_str());
  ASSERT_NE(loaded, nullptr) << file;
  EXPECT_EQ(lilv_state_get_num_properties(loaded), 1u);
  lilv_state_restore(loaded, second.lilv(), setPortValue, &second, 0, second.features());
  lilv_state_free(loaded);
  for (std::uint32_t port = 0; port < kControls; ++port)
    EXPECT_EQ(second.control(port), first.control(port)) << "port " << port;

  // A third instance with the same values on its ports, and no state.
  Instance reference(bundle, urids);
  ASSERT_TRUE(reference.valid());
  showProgram(reference, programs, kCurrent);
  for (std::uint32_t block = 0; block < 8; ++block) {
    const std::vector<float> restored = second.run(block);
    const std::vector<float> expected = reference.run(block);
    for (std::uint32_t n = 0; n < kBlock; ++n)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(restored[n]), std::bit_cast<std::uint32_t>(expected[n]))
          << "block " << block << ", frame " << n;
  }
  Record again;
  ASSERT_EQ(second.save(again), LV2_STATE_SUCCESS);
  EXPECT_EQ(again, programs);
}

// The bundle's preset sets the ports to the default program's values; on the
// next run they replace the current program's values, and every other
// program and every name stay (lilv calls the plug-in's restore for it too,
// with no record).
TEST_F(Lv2State, DefaultPresetSetsTheCurrentProgramOnly) {
  LilvNode* presetClass = bundle.uri(LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(bundle.plugin(), presetClass);
  ASSERT_EQ(lilv_nodes_size(presets), 1u);
  const LilvNode* preset = lilv_nodes_get_first(presets);
  EXPECT_STREQ(lilv_node_as_uri(preset), "urn:quorvane:ensemble#default");
  ASSERT_GT(lilv_world_load_resource(bundle.world(), preset), 0);  // files read
  LilvNode* labelPredicate = bundle.uri("http://www.w3.org/2000/01/rdf-schema#label");
  LilvNode* label = lilv_world_get(bundle.world(), preset, labelPredicate, nullptr);
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(lilv_node_as_string(label), "Quorvane Ensemble");

  LilvState* state = lilv_state_new_from_world(bundle.world(), urids.mapFeature(), preset);
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(lilv_state_get_num_properties(state), 0u);

  constexpr std::int32_t kCurrent = 9;
  const Record programs = distinctPrograms(kCurrent);
  Instance instance(bundle, urids);
  ASSERT_TRUE(instance.valid());
  ASSERT_EQ(instance.restore(&programs, urids.map(kRecordKey), urids.map(kRecordType)),
            LV2_STATE_SUCCESS);
  showProgram(instance, programs, kCurrent);
  instance.run(0);
  lilv_state_restore(state, instance.lilv(), setPortValue, &instance, 0, instance.features());
  instance.run(1);

  std::vector<float> minimum(kControls + 4), maximum(kControls + 4), defaults(kControls + 4);
  lilv_plugin_get_port_ranges_float(bundle.plugin(), minimum.data(), maximum.data(), defaults.data());
  Record after;
  ASSERT_EQ(instance.save(after), LV2_STATE_SUCCESS);
  const Record fresh = freshRecord();
  for (std::uint32_t port = 0; port < kControls; ++port) {
    const auto index = static_cast<std::int32_t>(port);
    EXPECT_EQ(instance.control(port), defaults[port]) << "port " << port;
    EXPECT_EQ(recordValue(after, kCurrent, index), recordValue(fresh, 0, index)) << "port " << port;
  }
  // Only the current program's values differ from the record restored.
  Record expected = programs;
  const std::size_t values = core::kStateHeaderSize + kCurrent * core::kStateProgramSize + core::kProgramNameSize;
  std::copy_n(fresh.begin() + core::kStateHeaderSize + core::kProgramNameSize, 4 * kControls,
              expected.begin() + static_cast<std::ptrdiff_t>(values));
  EXPECT_EQ(after, expected);

  lilv_state_free(state);
  lilv_node_free(label);
  lilv_node_free(labelPredicate);
  lilv_nodes_free(presets);
  lilv_node_free(presetClass);
}

// A host that leaves the ports as they were after a restore: their values,
// not the restored ones, are what the current program holds and what sounds
// from the next run on, so that ports and program agree. The other
// programs stay as restored.
TEST_F(Lv2State, PortsThatDisagreeWithTheRestoredProgramWin) {
  Instance instance(bundle, urids);
  ASSERT_TRUE(instance.valid());
  instance.run(0);  // the ports' defaults applied
  constexpr std::int32_t kCurrent = 0;
  const Record programs = distinctPrograms(kCurrent);
  ASSERT_EQ(instance.restore(&programs, urids.map(kRecordKey), urids.map(kRecordType)),
            LV2_STATE_SUCCESS);
  instance.run(1);
  Record after;
  ASSERT_EQ(instance.save(after), LV2_STATE_SUCCESS);
  Record expected = programs;
  const Record fresh = freshRecord();
  const std::size_t values = core::kStateHeaderSize + core::kProgramNameSize;
  std::copy_n(fresh.begin() + static_cast<std::ptrdiff_t>(values), 4 * kControls,
              expected.begin() + static_cast<std::ptrdiff_t>(values));
  EXPECT_EQ(after, expected);
}

// A record that cannot be the plug-in's is refused whole: the instance keeps
// every program it had and goes on sounding the same.
struct RestoreCase {
  const char* name;
  void (*damage)(Record&);
  bool ownType;  // offered under the record's type, or as an atom:Chunk
  LV2_State_Status expected;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

void putWord(Record& record, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

class Lv2StateRefusal : public Lv2State, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Lv2StateRefusal, DamagedRecordChangesNothing) {
  const RestoreCase& c = GetParam();
  const LV2_URID key = urids.map(kRecordKey);
  const LV2_URID type = urids.map(kRecordType);
  const Record before = distinctPrograms(3);
  Instance instance(bundle, urids);
  Instance reference(bundle, urids);
  ASSERT_TRUE(instance.valid() && reference.valid());
  for (Instance* each : {&instance, &reference}) {
    ASSERT_EQ(each->restore(&before, key, type), LV2_STATE_SUCCESS);
    showProgram(*each, before, 3);
    each->run(0);
  }

  Record offered = distinctPrograms(12);
  c.damage(offered);
  EXPECT_EQ(instance.restore(&offered, key, c.ownType ? type : urids.map(LV2_ATOM__Chunk)), c.expected);
  Record after;
  ASSERT_EQ(instance.save(after), LV2_STATE_SUCCESS);
  EXPECT_EQ(after, before);
  for (std::uint32_t block = 1; block < 4; ++block) {
    const std::vector<float> got = instance.run(block);
    const std::vector<float> expected = reference.run(block);
    ASSERT_EQ(0, std::memcmp(got.data(), expected.data(), kBlock * sizeof(float))) << "block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Records, Lv2StateRefusal,
    ::testing::Values(
        RestoreCase{"OneByteShort", [](Record& r) { r.pop_back(); }, true, LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"OneByteLong", [](Record& r) { r.push_back(0); }, true, LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"Empty", [](Record& r) { r.resize(1); }, true, LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"OtherMagic", [](Record& r) { r[0] = 'X'; }, true, LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"NextVersion", [](Record& r) { putWord(r, 4, core::kStateVersion + 1); }, true,
                    LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"CurrentProgram16", [](Record& r) { putWord(r, 8, 16); }, true,
                    LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"CurrentProgramNegative", [](Record& r) { putWord(r, 8, 0xFFFFFFFFu); }, true,
                    LV2_STATE_ERR_UNKNOWN},
        RestoreCase{"SoundRecordOfAnotherType", [](Record&) {}, false, LV2_STATE_ERR_BAD_TYPE}),
    [](const auto& param) { return std::string(param.param.name); });

// Without urid:map the plug-in has no key to store under: it says so, and
// still runs.
TEST_F(Lv2State, WithoutUridMapSaveAndRestoreAnswerNoFeature) {
  Instance instance(bundle, urids, false);
  ASSERT_TRUE(instance.valid());
  Record record;
  EXPECT_EQ(instance.save(record), LV2_STATE_ERR_NO_FEATURE);
  const Record programs = distinctPrograms(1);
  EXPECT_EQ(instance.restore(&programs, 1, 2), LV2_STATE_ERR_NO_FEATURE);
  instance.control(0) = 40.0f;
  const std::vector<float> out = instance.run(0);
  EXPECT_TRUE(std::isfinite(out.back()));
}

// Hosts save from another thread while run goes on. run sets Delay1 and
// Delay2 to the same value in every block; a save must never catch one
// changed and the other not.
TEST_F(Lv2State, SaveWhileRunningSeesOneInstant) {
  Instance instance(bundle, urids);
  ASSERT_TRUE(instance.valid());
  instance.control(core::kDelay1) = 10.0f;
  instance.control(core::kDelay2) = 10.0f;
  instance.run(0);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    for (std::uint32_t block = 1; !stop.load(std::memory_order_relaxed); ++block) {
      const float delay = static_cast<float>(block % 50);
      instance.control(core::kDelay1) = delay;
      instance.control(core::kDelay2) = delay;
      instance.run(block);
    }
  });
  int torn = 0;
  for (int save = 0; save < 50000; ++save) {
    Record record;
    ASSERT_EQ(instance.save(record), LV2_STATE_SUCCESS);
    if (recordValue(record, 0, core::kDelay1) != recordValue(record, 0, core::kDelay2)) ++torn;
  }
  stop.store(true);
  audio.join();
  EXPECT_EQ(torn, 0) << "saves that caught Delay1 and Delay2 of different blocks";
}

}  // namespace
