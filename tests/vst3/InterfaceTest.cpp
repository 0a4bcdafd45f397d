// The format's declarations against the published facts: each interface's
// identifier as bytes (big-endian words on Linux, a COM GUID on Windows), the
// slot of each method in its table, and the result codes.
#include "formats/vst3/Base.h"
#include "formats/vst3/Controller.h"
#include "formats/vst3/Factory.h"
#include "formats/vst3/Processor.h"
#include "formats/vst3/Stream.h"
#include "formats/vst3/View.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace vst3;

// One row of the identifier table. The uid comes from the headers and the text is typed in
// separately, so the two sides of the comparison share no source. The name serves only to say
// which row failed.
struct IdCase {
  const char* name;
  Uid uid;
  const char* text;  // the four words as the format's documentation writes them
};

// Both identifier tests walk this table, so an interface gets its bytes and its distinctness
// checked only once it has a row here.
const IdCase kIds[] = {
    {"FUnknown", FUnknown::iid, "00000000-00000000-C0000000-00000046"},
    {"IPluginBase", IPluginBase::iid, "22888DDB-156E45AE-8358B348-08190625"},
    {"IHostApplication", IHostApplication::iid, "58E595CC-DB2D4969-8B6AAF8C-36A664E5"},
    {"IBStream", IBStream::iid, "C3BF6EA2-30994752-9B6BF990-1EE33E9B"},
    {"IPluginFactory", IPluginFactory::iid, "7A4D811C-52114A1F-AED9D2EE-0B43BF9F"},
    {"IPluginFactory2", IPluginFactory2::iid, "0007B650-F24B4C0B-A464EDB9-F00B2ABB"},
    {"IPluginFactory3", IPluginFactory3::iid, "4555A2AB-C1234E57-9B122910-36878931"},
    {"IComponent", IComponent::iid, "E831FF31-F2D54301-928EBBEE-25697802"},
    {"IAudioProcessor", IAudioProcessor::iid, "42043F99-B7DA453C-A569E79D-9AAEC33D"},
    {"IParameterChanges", IParameterChanges::iid, "A4779663-0BB64A56-B44384A8-466FEB9D"},
    {"IParamValueQueue", IParamValueQueue::iid, "01263A18-ED074F6F-98C9D356-4686F9BA"},
    {"IEditController", IEditController::iid, "DCD7BBE3-7742448D-A874AACC-979C759E"},
    {"IComponentHandler", IComponentHandler::iid, "93A0BEA3-0BD045DB-8E890B0C-C1E46AC6"},
    {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5-913A4FD2-A886E768-A5EB92C1"},
    {"IPlugView", IPlugView::iid, "5BC32507-D06049EA-A6151B52-2B755B29"},
    {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
     "65ED9690-8AC44525-8AADEF7A-72EA703F"},
    {"IPlugFrame", IPlugFrame::iid, "367FAF01-AFA94693-8D4DA2A0-ED0882A3"},
    {"IRunLoop", IRunLoop::iid, "18C35366-97764F1A-9C5B8385-7A871389"},
    {"IEventHandler", IEventHandler::iid, "561E65C9-13A0496F-813A2C35-654D7983"},
    {"ITimerHandler", ITimerHandler::iid, "10BDD94F-41424774-821FAD8F-ECA72CA9"},
};

// The bytes a host compares, built from the text alone: on Windows the layout
// of a GUID record (Data1, Data2, Data3 in the machine's little-endian order,
// then Data4's eight bytes), elsewhere the words' bytes most significant first.
std::vector<unsigned char> expectedBytes(const char* text) {
  // Zeroed because the check on the next line reports a failed parse but does not stop the
  // function. A malformed text then compares as zeros instead of indeterminate values. An ASSERT
  // could not be used here, since it returns without a value and this function returns a vector.
  unsigned int words[4] = {};
  EXPECT_EQ(std::sscanf(text, "%8x-%8x-%8x-%8x", &words[0], &words[1], &words[2], &words[3]), 4);
  std::vector<unsigned char> bytes;
#if defined(_WIN32)
  // The second word splits into two 16-bit fields. For IPluginBase, 0x156E45AE gives data2 =
  // 0x156E and data3 = 0x45AE, which lie in little-endian memory as 6E 15 AE 45, not in the order
  // the text shows them.
  struct {
    std::uint32_t data1;
    std::uint16_t data2, data3;
    unsigned char data4[8];
  } guid{words[0], static_cast<std::uint16_t>(words[1] >> 16), static_cast<std::uint16_t>(words[1] & 0xFFFF), {}};
  // i / 4 picks the third or the fourth word and the shift takes its bytes from the top down. For
  // IPluginBase, 0x8358B348 fills data4[0] to data4[3] with 83 58 B3 48, and 0x08190625 fills the
  // other four.
  for (int i = 0; i < 8; ++i) guid.data4[i] = static_cast<unsigned char>(words[2 + i / 4] >> (24 - 8 * (i % 4)));
  // The record is copied out as raw memory, so padding between the fields would shift the bytes
  // after it.
  static_assert(sizeof(guid) == 16);
  // The vector must have its sixteen bytes before the copy, because memcpy writes into existing
  // storage and does not grow it.
  bytes.resize(16);
  std::memcpy(bytes.data(), &guid, 16);
#else
  // Shifts of 24, 16, 8 and 0 give the bytes from the top down on a machine of either byte order:
  // 0x22888DDB becomes 22 88 8D DB. Four words make the sixteen bytes.
  for (unsigned int word : words)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(word >> shift));
#endif
  return bytes;
}

// Checks each identifier in two ways: its stored bytes directly, and through matches(), so that an
// error in the comparison itself shows up as well as one in the constant.
TEST(Vst3Interfaces, EachIdentifierHasThePublishedBytes) {
  for (const IdCase& c : kIds) {
    // Copied as unsigned char so that the element type is the one expectedBytes returns and the
    // two vectors can be compared whole.
    std::vector<unsigned char> actual(reinterpret_cast<const unsigned char*>(c.uid.bytes),
                                      reinterpret_cast<const unsigned char*>(c.uid.bytes) + 16);
    EXPECT_EQ(actual, expectedBytes(c.text)) << c.name;
    // The temporary vector lives until the full expression ends, so the pointer stays valid while
    // matches() reads from it. It must not be kept any longer.
    EXPECT_TRUE(c.uid.matches(reinterpret_cast<const char*>(expectedBytes(c.text).data()))) << c.name;
  }
}

// Catches an identifier pasted twice. Rows are told apart by address, not by value, so a row skips
// itself while two rows with equal identifiers still fail. Each pair is tried in both directions.
TEST(Vst3Interfaces, IdentifiersAreDistinct) {
  for (const IdCase& a : kIds)
    for (const IdCase& b : kIds)
      if (&a != &b) {
        EXPECT_FALSE(a.uid.matches(b.uid.data())) << a.name << " and " << b.name;
      }
}

// The slot a virtual method occupies in its class's table. Both platforms'
// compilers (GCC and MinGW's GCC) use the Itanium representation of a pointer
// to a virtual member: one plus the slot's byte offset in the table.
template <typename Member>
long slotOf(Member member) {
  // In this representation a member pointer is two words, the function part and the adjustment to
  // the object's address. A compiler that uses another size stops here instead of giving
  // meaningless slots.
  static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  // Copying the bytes reads the representation without breaking the aliasing rules, as a cast
  // pointer would.
  std::memcpy(words, &member, sizeof words);
  // The expected slots are all zero or more, so -1 cannot match one and the failure is printed
  // with the method's name.
  if ((words[0] & 1) == 0 || words[1] != 0) return -1;  // not virtual, or in a second base
  // Undoes the encoding. With 8-byte pointers, slot 6 is stored as 1 + 6 * 8 = 49, and (49 - 1) /
  // 8 gives 6 again.
  return static_cast<long>((words[0] - 1) / sizeof(void*));
}

struct SlotCase {
  const char* method;
  long slot;
  long expected;
};

// Builds the printed name and the member pointer from the same tokens, so a row cannot name one
// method and measure another. The method must not be overloaded, or taking its address would be
// ambiguous.
#define QV3_SLOT(Class, method, expected) SlotCase{#Class "::" #method, slotOf(&Class::method), expected}

// Slots count from the root of the inheritance chain. FUnknown fills 0 to 2, so an interface
// directly above it begins at 3, while IComponent and IEditController begin at 5, after the two
// methods of IPluginBase. Adding, removing or reordering a virtual method in a header moves those
// declared after it, and their rows fail here.
TEST(Vst3Interfaces, MethodsStandInThePublishedOrder) {
  const SlotCase cases[] = {
      QV3_SLOT(FUnknown, queryInterface, 0), QV3_SLOT(FUnknown, addRef, 1), QV3_SLOT(FUnknown, release, 2),
      QV3_SLOT(IPluginBase, initialize, 3), QV3_SLOT(IPluginBase, terminate, 4),
      QV3_SLOT(IHostApplication, getName, 3), QV3_SLOT(IHostApplication, createInstance, 4),
      QV3_SLOT(IBStream, read, 3), QV3_SLOT(IBStream, write, 4), QV3_SLOT(IBStream, seek, 5),
      QV3_SLOT(IBStream, tell, 6),
      QV3_SLOT(IPluginFactory, getFactoryInfo, 3), QV3_SLOT(IPluginFactory, countClasses, 4),
      QV3_SLOT(IPluginFactory, getClassInfo, 5), QV3_SLOT(IPluginFactory, createInstance, 6),
      QV3_SLOT(IPluginFactory2, getClassInfo2, 7), QV3_SLOT(IPluginFactory3, getClassInfoUnicode, 8),
      QV3_SLOT(IPluginFactory3, setHostContext, 9),
      QV3_SLOT(IComponent, getControllerClassId, 5), QV3_SLOT(IComponent, setIoMode, 6),
      QV3_SLOT(IComponent, getBusCount, 7), QV3_SLOT(IComponent, getBusInfo, 8),
      QV3_SLOT(IComponent, getRoutingInfo, 9), QV3_SLOT(IComponent, activateBus, 10),
      QV3_SLOT(IComponent, setActive, 11), QV3_SLOT(IComponent, setState, 12),
      QV3_SLOT(IComponent, getState, 13),
      QV3_SLOT(IAudioProcessor, setBusArrangements, 3), QV3_SLOT(IAudioProcessor, getBusArrangement, 4),
      QV3_SLOT(IAudioProcessor, canProcessSampleSize, 5), QV3_SLOT(IAudioProcessor, getLatencySamples, 6),
      QV3_SLOT(IAudioProcessor, setupProcessing, 7), QV3_SLOT(IAudioProcessor, setProcessing, 8),
      QV3_SLOT(IAudioProcessor, process, 9), QV3_SLOT(IAudioProcessor, getTailSamples, 10),
      QV3_SLOT(IParamValueQueue, getParameterId, 3), QV3_SLOT(IParamValueQueue, getPointCount, 4),
      QV3_SLOT(IParamValueQueue, getPoint, 5), QV3_SLOT(IParamValueQueue, addPoint, 6),
      QV3_SLOT(IParameterChanges, getParameterCount, 3), QV3_SLOT(IParameterChanges, getParameterData, 4),
      QV3_SLOT(IParameterChanges, addParameterData, 5),
      QV3_SLOT(IEditController, setComponentState, 5), QV3_SLOT(IEditController, setState, 6),
      QV3_SLOT(IEditController, getState, 7), QV3_SLOT(IEditController, getParameterCount, 8),
      QV3_SLOT(IEditController, getParameterInfo, 9), QV3_SLOT(IEditController, getParamStringByValue, 10),
      QV3_SLOT(IEditController, getParamValueByString, 11),
      QV3_SLOT(IEditController, normalizedParamToPlain, 12),
      QV3_SLOT(IEditController, plainParamToNormalized, 13), QV3_SLOT(IEditController, getParamNormalized, 14),
      QV3_SLOT(IEditController, setParamNormalized, 15), QV3_SLOT(IEditController, setComponentHandler, 16),
      QV3_SLOT(IEditController, createView, 17),
      QV3_SLOT(IComponentHandler, beginEdit, 3), QV3_SLOT(IComponentHandler, performEdit, 4),
      QV3_SLOT(IComponentHandler, endEdit, 5), QV3_SLOT(IComponentHandler, restartComponent, 6),
      QV3_SLOT(IUnitInfo, getUnitCount, 3), QV3_SLOT(IUnitInfo, getUnitInfo, 4),
      QV3_SLOT(IUnitInfo, getProgramListCount, 5), QV3_SLOT(IUnitInfo, getProgramListInfo, 6),
      QV3_SLOT(IUnitInfo, getProgramName, 7), QV3_SLOT(IUnitInfo, getProgramInfo, 8),
      QV3_SLOT(IUnitInfo, hasProgramPitchNames, 9), QV3_SLOT(IUnitInfo, getProgramPitchName, 10),
      QV3_SLOT(IUnitInfo, getSelectedUnit, 11), QV3_SLOT(IUnitInfo, selectUnit, 12),
      QV3_SLOT(IUnitInfo, getUnitByBus, 13), QV3_SLOT(IUnitInfo, setUnitProgramData, 14),
      QV3_SLOT(IPlugView, isPlatformTypeSupported, 3), QV3_SLOT(IPlugView, attached, 4),
      QV3_SLOT(IPlugView, removed, 5), QV3_SLOT(IPlugView, onWheel, 6), QV3_SLOT(IPlugView, onKeyDown, 7),
      QV3_SLOT(IPlugView, onKeyUp, 8), QV3_SLOT(IPlugView, getSize, 9), QV3_SLOT(IPlugView, onSize, 10),
      QV3_SLOT(IPlugView, onFocus, 11), QV3_SLOT(IPlugView, setFrame, 12), QV3_SLOT(IPlugView, canResize, 13),
      QV3_SLOT(IPlugView, checkSizeConstraint, 14),
      QV3_SLOT(IPlugViewContentScaleSupport, setContentScaleFactor, 3),
      QV3_SLOT(IPlugFrame, resizeView, 3),
      QV3_SLOT(IEventHandler, onFDIsSet, 3), QV3_SLOT(ITimerHandler, onTimer, 3),
      QV3_SLOT(IRunLoop, registerEventHandler, 3), QV3_SLOT(IRunLoop, unregisterEventHandler, 4),
      QV3_SLOT(IRunLoop, registerTimer, 5), QV3_SLOT(IRunLoop, unregisterTimer, 6),
  };
  // EXPECT lets the loop go on, so one run lists every method that has moved.
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

// No interface has a virtual destructor: its slots would be laid out
// differently by the two platforms' compilers.
static_assert(!std::has_virtual_destructor_v<FUnknown> && !std::has_virtual_destructor_v<IPlugView> &&
              !std::has_virtual_destructor_v<IComponent> && !std::has_virtual_destructor_v<IEditController>);

// A host written in C calls a method by its slot, with the object first.
TEST(Vst3Interfaces, AMethodCalledByItsSlotReachesTheObject) {
  // A minimal stream in which only tell() leaves a trace. Were the call to land on another method,
  // the position would not become 42.
  struct Stream final : IBStream {
    tresult QV3_API queryInterface(const TUID, void**) override { return kNoInterface; }
    // The object lives on the test's stack, so the counts are constants and release() destroys
    // nothing.
    uint32 QV3_API addRef() override { return 1; }
    uint32 QV3_API release() override { return 1; }
    tresult QV3_API read(void*, int32, int32*) override { return kResultOk; }
    tresult QV3_API write(void*, int32, int32*) override { return kResultOk; }
    tresult QV3_API seek(int64, int32, int64*) override { return kResultOk; }
    tresult QV3_API tell(int64* pos) override {
      *pos = 42;
      return kResultOk;
    }
  };
  Stream stream;
  // Called through the table as a host written in C would: slot 6 is tell.
  using Tell = tresult(QV3_API*)(void*, int64*);
  // The first word of a polymorphic object points to its table. The cast to IBStream comes first,
  // so that the address is that of the interface, the one a host would hold.
  void** table = *reinterpret_cast<void***>(static_cast<IBStream*>(&stream));
  // Starts at a value other than 42, so the check below proves that the call wrote through the
  // pointer.
  int64 position = 0;
  EXPECT_EQ(reinterpret_cast<Tell>(table[6])(static_cast<IBStream*>(&stream), &position), kResultOk);
  EXPECT_EQ(position, 42);
}

// The numbers cross the binary boundary, so each platform has its own list. kResultOk and
// kResultTrue are both 0 in either list, and so cannot be told apart by value.
TEST(Vst3Interfaces, ResultCodesAreThePlatformsOwn) {
  struct Code {
    const char* name;
    tresult value;
    // Unsigned, because codes such as 0x80004002 do not fit a signed 32-bit integer.
    std::uint32_t expected;
  };
  const Code codes[] = {
#if defined(_WIN32)
      {"kNoInterface", kNoInterface, 0x80004002u},   {"kResultOk", kResultOk, 0},
      {"kResultTrue", kResultTrue, 0},               {"kResultFalse", kResultFalse, 1},
      {"kInvalidArgument", kInvalidArgument, 0x80070057u}, {"kNotImplemented", kNotImplemented, 0x80004001u},
      {"kInternalError", kInternalError, 0x80004005u}, {"kNotInitialized", kNotInitialized, 0x8000FFFFu},
      {"kOutOfMemory", kOutOfMemory, 0x8007000Eu},
#else
      {"kNoInterface", kNoInterface, 0xFFFFFFFFu}, {"kResultOk", kResultOk, 0},
      {"kResultTrue", kResultTrue, 0},             {"kResultFalse", kResultFalse, 1},
      {"kInvalidArgument", kInvalidArgument, 2},   {"kNotImplemented", kNotImplemented, 3},
      {"kInternalError", kInternalError, 4},       {"kNotInitialized", kNotInitialized, 5},
      {"kOutOfMemory", kOutOfMemory, 6},
#endif
  };
  // The cast brings a negative code to the same unsigned form as the table: -1 becomes 0xFFFFFFFF.
  for (const Code& c : codes) EXPECT_EQ(static_cast<std::uint32_t>(c.value), c.expected) << c.name;
}

}  // namespace
