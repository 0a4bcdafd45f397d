// Every dispatcher request a host can send, with the answer it gets and what
// happens to the buffer it passes.
#include "BlackBox.h"

#include <array>
#include <cstring>
#include <ostream>

namespace {

using namespace vst2;
using bb::Instance;

// A non-zero fill, so that even a lone string terminator written at the front of the buffer counts
// as a change.
constexpr unsigned char kSentinel = 0xA5;
using Buffer = std::array<unsigned char, 512>;

// The array is returned by value, so each caller owns a fresh copy and a write during one request
// can't show up in the check of another.
Buffer sentinelBuffer() {
  Buffer b;
  b.fill(kSentinel);
  return b;
}

// Looks at all 512 bytes rather than just the front, so a stray write at a later offset is caught
// as well.
bool untouched(const Buffer& b) {
  for (unsigned char c : b)
    if (c != kSentinel) return false;
  return true;
}

// One request sent with a sentinel-filled buffer as ptr.
struct Request {
  // Used both in failure messages and as the suffix of the generated test's name, so it must be
  // unique in the table and hold only letters, digits and underscores.
  const char* name;
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  // Sits directly after value here, whereas dispatch takes the buffer pointer between the two.
  float opt;
  VstIntPtr answer;
};

// Each row must leave program 0 selected and Delay1 at 0.25, because the test checks both after
// sending it; that is why the effSetProgram row selects 0. The effCanBeAutomated rows for 99 and
// -1 lie outside the 14 parameters and still expect 1, the same answer as the valid indices 0 and
// 13.
const Request kRequests[] = {
    {"effSetProgram", effSetProgram, 0, 0, 0.0f, 0},
    {"effGetProgram", effGetProgram, 0, 0, 0.0f, 0},
    {"effGetVu", effGetVu, 0, 0, 0.0f, 0},
    {"effSetSampleRate", effSetSampleRate, 0, 0, 44100.0f, 0},
    {"effSetBlockSize", effSetBlockSize, 0, 512, 0.0f, 0},
    {"effMainsChanged", effMainsChanged, 0, 1, 0.0f, 0},
    {"effEditClose", effEditClose, 0, 0, 0.0f, 0},
    {"effEditIdle", effEditIdle, 0, 0, 0.0f, 0},
    {"effIdentify", effIdentify, 0, 0, 0.0f, 0x4E764566},
    {"effCanBeAutomated0", effCanBeAutomated, 0, 0, 0.0f, 1},
    {"effCanBeAutomated13", effCanBeAutomated, 13, 0, 0.0f, 1},
    {"effCanBeAutomated99", effCanBeAutomated, 99, 0, 0.0f, 1},
    {"effCanBeAutomatedNegative", effCanBeAutomated, -1, 0, 0.0f, 1},
    {"effGetNumProgramCategories", effGetNumProgramCategories, 0, 0, 0.0f, 1},
    {"effConnectInput", effConnectInput, 0, 1, 0.0f, 1},
    {"effConnectOutput", effConnectOutput, 1, 0, 0.0f, 1},
    {"effGetPlugCategory", effGetPlugCategory, 0, 0, 0.0f, 0},
    {"effKeysRequired", effKeysRequired, 0, 0, 0.0f, 1},
    {"effGetVstVersion", effGetVstVersion, 0, 0, 0.0f, 2200},
    {"effEditKeyDown", effEditKeyDown, 'a', 0x41, 1.0f, -1},
    {"effEditKeyUp", effEditKeyUp, 'a', 0x41, 1.0f, -1},
    {"effSetEditKnobMode", effSetEditKnobMode, 0, 2, 0.0f, 1},
    {"effGetCurrentMidiProgram", effGetCurrentMidiProgram, 0, 0, 0.0f, -1},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Request. Without it, a failing case would print the struct as raw bytes.
void PrintTo(const Request& r, std::ostream* os) { *os << r.name << " (" << r.opcode << ")"; }

class Dispatcher : public ::testing::TestWithParam<Request> {};

// Every row gets its own effect, so no request sees state left by another and rows can be added or
// reordered freely. Within a row the request is sent twice to the same effect, first with the
// buffer and then with null, and both must give the same answer.
TEST_P(Dispatcher, AnswersAndLeavesTheBufferAlone) {
  const Request& r = GetParam();
  auto fx = Instance::create();
  // Stops the test before a null instance is dereferenced; create has already recorded why it
  // failed.
  ASSERT_TRUE(fx);
  Buffer buffer = sentinelBuffer();
  EXPECT_EQ((*fx)->dispatch(r.opcode, r.index, r.value, buffer.data(), r.opt), r.answer);
  EXPECT_TRUE(untouched(buffer)) << r.name << " wrote into the host's buffer";
  // And the same with no buffer at all.
  EXPECT_EQ((*fx)->dispatch(r.opcode, r.index, r.value, nullptr, r.opt), r.answer);
  // Nothing about the effect changed: still program 0, default values.
  EXPECT_EQ((*fx)->dispatch(effGetProgram), 0);
  // Exact comparison is fine here, since 0.25 has an exact float representation.
  EXPECT_EQ((*fx)->getParameter(bb::kDelay1), 0.25f);
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, Dispatcher, ::testing::ValuesIn(kRequests),
                         [](const auto& p) { return std::string(p.param.name); });

// Requests the plug-in does not act on: each answers 0, writes nothing and
// changes nothing, whatever index and value a host sends with it (hosts send
// program numbers, channel numbers, 0 and small counts).
struct SilentRequest {
  const char* name;
  VstInt32 opcode;
};

// The last four rows send bare numbers instead of named opcodes. The name spells out Minus1
// because a test name can't contain a minus sign.
const SilentRequest kSilentRequests[] = {
    {"effOpen", effOpen},
    {"effEditDraw", effEditDraw},
    {"effEditMouse", effEditMouse},
    {"effEditKey", effEditKey},
    {"effEditTop", effEditTop},
    {"effEditSleep", effEditSleep},
    {"effSetChunk", effSetChunk},
    {"effProcessEvents", effProcessEvents},
    {"effString2Parameter", effString2Parameter},
    {"effGetProgramNameIndexed", effGetProgramNameIndexed},
    {"effCopyProgram", effCopyProgram},
    {"effGetInputProperties", effGetInputProperties},
    {"effGetOutputProperties", effGetOutputProperties},
    {"effGetCurrentPosition", effGetCurrentPosition},
    {"effGetDestinationBuffer", effGetDestinationBuffer},
    {"effOfflineNotify", effOfflineNotify},
    {"effOfflinePrepare", effOfflinePrepare},
    {"effOfflineRun", effOfflineRun},
    {"effProcessVarIo", effProcessVarIo},
    {"effSetSpeakerArrangement", effSetSpeakerArrangement},
    {"effSetBypass", effSetBypass},
    {"effGetEffectName", effGetEffectName},
    {"effGetErrorText", effGetErrorText},
    {"effGetVendorString", effGetVendorString},
    {"effGetProductString", effGetProductString},
    {"effGetVendorVersion", effGetVendorVersion},
    {"effVendorSpecific", effVendorSpecific},
    {"effGetTailSize", effGetTailSize},
    {"effIdle", effIdle},
    {"effGetIcon", effGetIcon},
    {"effSetViewPosition", effSetViewPosition},
    {"effGetParameterProperties", effGetParameterProperties},
    {"effGetMidiProgramName", effGetMidiProgramName},
    {"effGetMidiProgramCategory", effGetMidiProgramCategory},
    {"effHasMidiProgramsChanged", effHasMidiProgramsChanged},
    {"effGetMidiKeyName", effGetMidiKeyName},
    {"effBeginSetProgram", effBeginSetProgram},
    {"effEndSetProgram", effEndSetProgram},
    {"request69", 69},
    {"request70", 70},
    {"request1000", 1000},
    {"requestMinus1", -1},
};

void PrintTo(const SilentRequest& r, std::ostream* os) {
  *os << r.name << " (" << r.opcode << ")";
}

class SilentDispatcher : public ::testing::TestWithParam<SilentRequest> {};

// One effect takes all 3 x 2 x 2 = 12 combinations, each with and without a buffer, so 24 requests
// pile up on it before the closing checks. A change made by any of them that lasts is still there
// to be seen at the end.
TEST_P(SilentDispatcher, AnswersZeroForEveryIndexAndValue) {
  const SilentRequest& r = GetParam();
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  // Index 15 is the last program and 16 one past it; value 5 a program, a
  // channel or a count.
  for (VstInt32 index : {0, 15, 16}) {
    for (VstIntPtr value : {0, 5}) {
      for (float opt : {0.0f, 1.0f}) {
        SCOPED_TRACE(::testing::Message() << r.name << " index " << index << " value " << value
                                          << " opt " << opt);
        // Refilled for each combination, so a write is reported only for the one that caused it.
        Buffer buffer = sentinelBuffer();
        EXPECT_EQ((*fx)->dispatch(r.opcode, index, value, buffer.data(), opt), 0);
        EXPECT_TRUE(untouched(buffer)) << "wrote into the host's buffer";
        EXPECT_EQ((*fx)->dispatch(r.opcode, index, value, nullptr, opt), 0);
      }
    }
  }
  // Nothing about the effect changed: still program 0, named and valued as
  // every program starts, and so are programs 5 and 15.
  EXPECT_EQ((*fx)->dispatch(effGetProgram), 0);
  // Parameters and names are read from the current program, so each one is selected before it is
  // checked. Programs 5 and 15 match a value and an index sent above, so a copy or rename aimed at
  // them would show here.
  for (VstIntPtr program : {5, 15, 0}) {
    (*fx)->dispatch(effSetProgram, 0, program);
    EXPECT_EQ((*fx)->programName(), "Quorvane Ensemble") << "program " << program;
    for (VstInt32 index = 0; index < bb::kParamCount; ++index)
      EXPECT_EQ((*fx)->getParameter(index), bb::kDefaults[index])
          << "program " << program << " parameter " << index;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRequest, SilentDispatcher, ::testing::ValuesIn(kSilentRequests),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(DispatcherRequests, NoCapabilityIsClaimed) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  for (const char* text : {"receiveVstEvents", "sendVstMidiEvent", "plugAsChannelInsert",
                           "sendVstEvents", "receiveVstMidiEvent", "bypass", "offline", "1in1out",
                           "2in2out", "noRealTime", "", "anything else"}) {
    // The longest text, plugAsChannelInsert, needs 20 bytes with its terminator; strcpy checks no
    // bounds, so a new entry must stay below 64 characters.
    char copy[64];
    std::strcpy(copy, text);
    EXPECT_EQ((*fx)->dispatch(effCanDo, 0, 0, copy), 0) << '"' << text << '"';
    EXPECT_STREQ(copy, text);
  }
  EXPECT_EQ((*fx)->dispatch(effCanDo, 0, 0, nullptr), 0);
}

TEST(DispatcherRequests, ChunkRequestLeavesThePointerAlone) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  int marker = 0;
  for (VstInt32 isPreset : {0, 1}) {
    // Set again on each pass, so the check for a preset doesn't depend on what the bank request
    // did. The request receives the address of this pointer, and the marker gives it a known,
    // non-null value to compare with.
    void* chunk = &marker;
    EXPECT_EQ((*fx)->dispatch(effGetChunk, isPreset, 0, &chunk), 0);
    EXPECT_EQ(chunk, &marker);
  }
  // The flags agree with the answers: the effect doesn't announce chunk support to the host
  // either.
  EXPECT_EQ((*fx)->effect()->flags & effFlagsProgramChunks, 0);
}

TEST(DispatcherRequests, ProgramSelectionInRangeOnly) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  struct Step {
    VstIntPtr value;
    VstIntPtr programAfter;
  };
  // The steps share one effect and build on each other: after 3 is selected, 16 and -1 must leave
  // 3 in place, and after 15, 1000 must leave 15.
  const Step steps[] = {{3, 3}, {16, 3}, {-1, 3}, {15, 15}, {1000, 15}, {0, 0}, {-16, 0}};
  for (const Step& s : steps) {
    // Accepted and refused numbers both answer 0, so only the effGetProgram that follows tells
    // them apart.
    EXPECT_EQ((*fx)->dispatch(effSetProgram, 0, s.value), 0) << s.value;
    EXPECT_EQ((*fx)->dispatch(effGetProgram), s.programAfter) << "after effSetProgram " << s.value;
  }
}

TEST(DispatcherRequests, VuStaysZeroWhateverTheAudio) {
  auto fx = Instance::create();
  ASSERT_TRUE(fx);
  EXPECT_EQ((*fx)->dispatch(effGetVu), 0);
  bb::Stereo loud = bb::noise(4096);
  // The noise spans -0.5 to 0.5, so doubling brings the left channel close to full scale.
  for (float& x : loud.left) x *= 2.0f;
  // The first star gives the Instance, the second the host::Plugin that run expects. The 4096
  // frames go through as a single block, the size the effect was started with.
  bb::run(**fx, loud);
  EXPECT_EQ((*fx)->dispatch(effGetVu), 0);
  EXPECT_EQ((*fx)->dispatch(effGetVu), 0);
}

// The least a host callback can do: it reports a version and answers 0 to everything else.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// Works on the bare AEffect instead of an Instance, because the test sends effClose itself and
// needs its answer. Closing ends the effect's life, so each pass asks the entry point for a new
// one and doesn't touch the old pointer again.
TEST(DispatcherRequests, CloseAnswersOne) {
  auto module = bb::openModule();
  ASSERT_TRUE(module);
  // Closed in each state a host may leave an effect in.
  for (int state = 0; state < 3; ++state) {
    AEffect* effect = module->entry()(quietHost);
    ASSERT_NE(effect, nullptr);
    // The states build up: 0 closes straight after creation, 1 after switching on, 2 after
    // switching on and processing one block of 256 frames.
    if (state >= 1) effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    if (state >= 2) {
      bb::Stereo in = bb::noise(256), out(256);
      float* i[2] = {in.left.data(), in.right.data()};
      float* o[2] = {out.left.data(), out.right.data()};
      effect->processReplacing(effect, i, o, 256);
    }
    EXPECT_EQ(effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f), 1) << "state " << state;
  }
}

TEST(DispatcherRequests, BlockSizeAndSampleRateTogetherAnswerOne) {
  auto fx = Instance::create(44100.0f);
  ASSERT_TRUE(fx);
  // The block size travels in value and the sample rate in opt. 48000 differs from the 44100 the
  // effect was started with, so the request really asks for a change.
  EXPECT_EQ((*fx)->dispatch(effSetBlockSizeAndSampleRate, 0, 512, nullptr, 48000.0f), 1);
  EXPECT_EQ((*fx)->getParameter(bb::kDelay1), 0.25f);
  // What it does not do to the audio is measured with the other sample-rate cases.
}

}  // namespace
