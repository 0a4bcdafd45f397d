// The module's entry points and the record a host finds after calling one.
#include "BlackBox.h"

#include <cstddef>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using bb::openModule;

// A host callback of the test's own, with a chosen answer to the version
// request, that keeps every call it receives.
struct RecordedCall {
  // The fields stand in the order of the callback's arguments, because recordingHost fills them by
  // position from a braced list.
  AEffect* effect;
  VstInt32 opcode, index;
  VstIntPtr value;
  void* ptr;
  float opt;
};
// Shared by all calls of recordingHost and never emptied by it. A test that reads recorded[0] as
// the first call must clear the list before it calls an entry point.
std::vector<RecordedCall> recorded;
// What recordingHost answers to the version request. It is file-wide state, so a test that changes
// it puts 2400 back when it is done.
VstIntPtr versionAnswer = 2400;

VstIntPtr recordingHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                        void* ptr, float opt) {
  recorded.push_back({effect, opcode, index, value, ptr, opt});
  // Every request other than the version gets 0.
  return opcode == vst2::audioMasterVersion ? versionAnswer : 0;
}

struct EntryCase {
  const char* module;
  const char* entry;
};

// googletest calls this for the parameter in its messages; without it the struct would be shown as
// raw bytes.
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.entry; }

class EntryPoints : public ::testing::TestWithParam<EntryCase> {};

// Everything a host reads from the record right after the entry point.
void expectRecord(const AEffect& e) {
  EXPECT_EQ(e.magic, 0x56737450);
  EXPECT_NE(e.dispatcher, nullptr);
  EXPECT_NE(e.process, nullptr);
  EXPECT_NE(e.setParameter, nullptr);
  EXPECT_NE(e.getParameter, nullptr);
  EXPECT_NE(e.processReplacing, nullptr);
  EXPECT_EQ(e.numPrograms, 16);
  EXPECT_EQ(e.numParams, 14);
  EXPECT_EQ(e.numInputs, 2);
  EXPECT_EQ(e.numOutputs, 2);
  EXPECT_EQ(e.resvd1, 0);
  EXPECT_EQ(e.resvd2, 0);
  EXPECT_EQ(e.initialDelay, 0);
  EXPECT_EQ(e.realQualities, 0);
  EXPECT_EQ(e.offQualities, 0);
  EXPECT_EQ(e.ioRatio, 1.0f);
  EXPECT_NE(e.object, nullptr);
  EXPECT_EQ(e.user, nullptr);
  EXPECT_EQ(e.uniqueID, 0x524E4243);
  EXPECT_EQ(e.version, 1);
  // Everything after processReplacing is reserved and zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(&e);
  // The walk starts at the first byte behind the last function pointer and ends with the struct,
  // so the reserved area is covered without naming its fields.
  for (std::size_t i = offsetof(AEffect, processReplacing) + sizeof(e.processReplacing);
       i < sizeof(AEffect); ++i)
    EXPECT_EQ(bytes[i], 0) << "reserved byte at offset " << i;

  // Editor, vu, mono and replacing; the editor answers its size at once.
  EXPECT_EQ(e.flags, 0x1D);
  // The dispatcher takes a non-const record while this helper is handed a const one, hence the
  // cast.
  AEffect* mutableRecord = const_cast<AEffect*>(&e);
  ERect* rect = nullptr;
  // The request hands back a pointer through its ptr argument, so the address of rect is passed.
  // As rect starts null, a non-null value afterwards shows that this call filled it.
  EXPECT_EQ(e.dispatcher(mutableRecord, vst2::effEditGetRect, 0, 0, &rect, 0.0f), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 100);
  EXPECT_EQ(rect->right, 600);
}

TEST_P(EntryPoints, AnswerTheSameRecord) {
  auto module = openModule(GetParam().module, GetParam().entry);
  ASSERT_TRUE(module);
  EXPECT_EQ(module->entryName(), GetParam().entry);
  std::string error;
  auto plugin = host::Plugin::create(*module, error);
  ASSERT_TRUE(plugin) << error;
  expectRecord(*plugin->effect());

  // The first call into the host is the version request, made before the
  // effect exists.
  const auto calls = plugin->calls();
  // Stops the test here if nothing was recorded, since the checks below index the first call.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].opcode, vst2::audioMasterVersion);
  EXPECT_EQ(calls[0].effect, nullptr);
  EXPECT_EQ(calls[0].index, 0);
  EXPECT_EQ(calls[0].value, 0);
  EXPECT_EQ(calls[0].ptr, nullptr);
  EXPECT_EQ(calls[0].opt, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, EntryPoints,
    ::testing::Values(EntryCase{QE_MODULE_PATH, "VSTPluginMain"}, EntryCase{QE_MODULE_PATH, "main"},
                      EntryCase{QE_MAINONLY_MODULE_PATH, "main"}),
    [](const auto& p) {
      // Turning one side into a std::string makes == compare the characters, not the addresses of
      // two literals. The names come out as Full_VSTPluginMain, Full_main and MainOnly_main, which
      // keeps them unique as googletest requires.
      return std::string(p.param.module == std::string(QE_MODULE_PATH) ? "Full" : "MainOnly") +
             "_" + p.param.entry;
    });

TEST(EntryPoints, HostsFindTheEntryTheyLookFor) {
  // Linux hosts try VSTPluginMain first and fall back to main.
  auto full = openModule(QE_MODULE_PATH);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->entryName(), "VSTPluginMain");
  auto mainOnly = openModule(QE_MAINONLY_MODULE_PATH);
  ASSERT_TRUE(mainOnly);
  EXPECT_EQ(mainOnly->entryName(), "main");
  EXPECT_EQ(mainOnly->symbol("VSTPluginMain"), nullptr);
}

TEST(EntryPoints, NothingButTheEntryPointsIsExported) {
  for (const char* path : {QE_MODULE_PATH, QE_MAINONLY_MODULE_PATH}) {
    auto module = openModule(path);
    ASSERT_TRUE(module);
    // Checks contains() on an address known to lie in the module. If it answered false for
    // everything, the export checks below would pass without testing anything.
    ASSERT_TRUE(module->contains(reinterpret_cast<const void*>(module->entry())));
    // C++ names are given in their mangled form, because that is how the symbol table holds them:
    // _ZTV marks a vtable, _Znwm and _ZdlPv are operator new and delete. Only the names listed
    // here are tried.
    for (const char* name :
         {"vstMainEntry", "_ZN4vst220createEffectInstanceEPFlP7AEffectiilPvfE",
          "_ZN4core14EnsembleEffect12setParameterEif", "_ZTVN4vst210Vst2EffectE",
          "_ZN4core11long2stringEiPc", "_ZN4core12float2fixed2EfPc",
          "_ZN6engine15nextRandomStateEv", "_ZN4core11kParametersE", "_Znwm", "_ZdlPv",
          "__gxx_personality_v0", "_ZSt9terminatev"})
    {
      // A name may resolve in a library the module depends on (a shared C++
      // runtime), never in the module itself.
      void* found = module->symbol(name);
      if (!found) continue;
      EXPECT_FALSE(module->contains(found)) << path << " exports " << name;
    }
  }
}

TEST(EntryPoints, VersionAnswerDecidesWhetherAnEffectIsBuilt) {
  auto module = openModule();
  ASSERT_TRUE(module);
  for (const char* entry : {"VSTPluginMain", "main"}) {
    auto named = openModule(QE_MODULE_PATH, entry);
    ASSERT_TRUE(named);
    // Only 0 refuses. 1 and -1 are here to show that any other answer, however small or negative,
    // still yields an effect.
    for (VstIntPtr answer : {VstIntPtr{0}, VstIntPtr{1}, VstIntPtr{2400}, VstIntPtr{-1}}) {
      // Emptied for each answer, so that recorded[0] and the count of 1 below belong to this call
      // alone.
      recorded.clear();
      versionAnswer = answer;
      AEffect* effect = named->entry()(recordingHost);
      ASSERT_FALSE(recorded.empty()) << entry;
      EXPECT_EQ(recorded[0].opcode, vst2::audioMasterVersion);
      EXPECT_EQ(recorded[0].effect, nullptr);
      if (answer == 0) {
        EXPECT_EQ(effect, nullptr) << entry;
        EXPECT_EQ(recorded.size(), 1u) << "a refused host is asked only for its version";
      } else {
        ASSERT_NE(effect, nullptr) << entry << " answer " << answer;
        EXPECT_EQ(effect->magic, 0x56737450);
        // This effect came straight from the entry point with no host::Plugin around it, so the
        // test closes it itself. The record must not be touched after this call.
        EXPECT_EQ(effect->dispatcher(effect, vst2::effClose, 0, 0, nullptr, 0.0f), 1);
      }
    }
  }
  versionAnswer = 2400;
}

TEST(EntryPoints, RefusedThroughTheLoaderToo) {
  auto module = openModule();
  ASSERT_TRUE(module);
  std::string error;
  host::HostOptions refusing;
  // The same refusal as above, but answered by the loader's own host callback; create() then has
  // to return null instead of a plugin without an effect.
  refusing.versionAnswer = 0;
  EXPECT_EQ(host::Plugin::create(*module, error, refusing), nullptr);
}

TEST(EntryPoints, NullHostCallbackGivesNull) {
  for (const char* entry : {"VSTPluginMain", "main"}) {
    auto module = openModule(QE_MODULE_PATH, entry);
    ASSERT_TRUE(module);
    // The entry point has to test the callback before asking it for the version, or this call
    // would jump through a null pointer.
    EXPECT_EQ(module->entry()(nullptr), nullptr) << entry;
  }
  auto mainOnly = openModule(QE_MAINONLY_MODULE_PATH, "main");
  ASSERT_TRUE(mainOnly);
  EXPECT_EQ(mainOnly->entry()(nullptr), nullptr);
}

TEST(EntryPoints, EveryCallGivesANewIndependentEffect) {
  auto module = openModule();
  ASSERT_TRUE(module);
  std::string error;
  auto a = host::Plugin::create(*module, error);
  auto b = host::Plugin::create(*module, error);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->effect(), b->effect());
  EXPECT_NE(a->effect()->object, b->effect()->object);
  a->setParameter(bb::kDelay1, 0.9f);
  // 0.25 is the default of this parameter. Were the two effects to share their values, the 0.9
  // just set on the first would show up here.
  EXPECT_EQ(b->getParameter(bb::kDelay1), 0.25f);
}

}  // namespace
