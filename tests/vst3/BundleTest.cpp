// The bundle as a host first meets it: the factory and its class, every
// interface of an instance, the buses and arrangements, the parameter list
// with its texts (against the VST 2 module's own), the unit and its program
// list, and the orders in which hosts start and stop an instance.
#include "tests/vst3/Vst2Twin.h"
#include "tests/vst3/Vst3TestHost.h"

#include "formats/vst2/aeffect.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace qe::vst3test {
namespace {

TEST(Vst3Factory, AnswersItsInterfacesAndOneEffectClass) {
  IPluginFactory* factory = bundle().factory();
  ASSERT_NE(factory, nullptr);
  for (const Uid* id : {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid}) {
    void* object = nullptr;
    EXPECT_EQ(factory->queryInterface(id->data(), &object), kResultOk);
    EXPECT_NE(object, nullptr);
    // A successful query hands over a reference, which has to be given back.
    if (object) static_cast<FUnknown*>(object)->release();
  }
  // A pointer that is not null beforehand shows that the failed query clears it.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->queryInterface(IComponent::iid.data(), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);

  PFactoryInfo info{};
  ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
  EXPECT_STREQ(info.vendor, "Quorvane");
  EXPECT_EQ(info.flags & PFactoryInfo::kUnicode, PFactoryInfo::kUnicode);
  ASSERT_EQ(factory->countClasses(), 1);

  PClassInfo basic{};
  ASSERT_EQ(factory->getClassInfo(0, &basic), kResultOk);
  EXPECT_STREQ(basic.category, "Audio Module Class");
  EXPECT_STREQ(basic.name, "Quorvane Ensemble");
  EXPECT_EQ(basic.cardinality, kManyInstances);
  // There is one class, so index 1 is the first that must be refused.
  EXPECT_NE(factory->getClassInfo(1, &basic), kResultOk);

  auto factory2 = query<IPluginFactory2>(factory);
  ASSERT_TRUE(factory2);
  PClassInfo2 second{};
  ASSERT_EQ(factory2->getClassInfo2(0, &second), kResultOk);
  EXPECT_EQ(std::memcmp(second.cid, basic.cid, 16), 0);
  EXPECT_STREQ(second.subCategories, "Fx|Modulation");
  EXPECT_STREQ(second.vendor, "Quorvane");
  EXPECT_STREQ(second.version, QE_VERSION_TEXT);
  // Finding the text at position 0 is a prefix test: any 3.x version passes.
  EXPECT_EQ(std::string(second.sdkVersion).rfind("VST 3.", 0), 0u) << second.sdkVersion;
  EXPECT_EQ(second.classFlags & kDistributable, 0u) << "one object is component and controller";

  auto factory3 = query<IPluginFactory3>(factory);
  ASSERT_TRUE(factory3);
  PClassInfoW wide{};
  ASSERT_EQ(factory3->getClassInfoUnicode(0, &wide), kResultOk);
  // The wide record must say the same as the narrow ones; they are converted to UTF-8 to be
  // compared.
  EXPECT_EQ(toUtf8(wide.name, 64), basic.name);
  EXPECT_EQ(toUtf8(wide.vendor, 64), second.vendor);
  EXPECT_EQ(toUtf8(wide.version, 64), second.version);
  EXPECT_STREQ(wide.subCategories, second.subCategories);
  // A host may pass no context, and that must not count as an error.
  EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);
}

TEST(Vst3Factory, CreatesOnlyItsClassAndRefusesUnknownInterfaces) {
  IPluginFactory* factory = bundle().factory();
  const Uid cid = effectClassId();
  // An id that belongs to no class of the factory.
  const Uid other = makeUid(1, 2, 3, 4);
  void* object = reinterpret_cast<void*>(1);
  EXPECT_NE(factory->createInstance(other.data(), IComponent::iid.data(), &object), kResultOk);
  EXPECT_EQ(object, nullptr);
  object = reinterpret_cast<void*>(1);
  // The class is right but the interface is not one it has, so the error is about the interface
  // and no object may be returned.
  EXPECT_EQ(factory->createInstance(cid.data(), IPlugView::iid.data(), &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  // A host may ask for the processor or the controller first.
  for (const Uid* id : {&IAudioProcessor::iid, &IEditController::iid, &FUnknown::iid}) {
    object = nullptr;
    ASSERT_EQ(factory->createInstance(cid.data(), id->data(), &object), kResultOk);
    ASSERT_NE(object, nullptr);
    // Release returns the references left. Anything above 0 would mean that creation kept one of
    // its own and the object would leak.
    EXPECT_EQ(static_cast<FUnknown*>(object)->release(), 0u) << "the host holds the only reference";
  }
}

TEST(Vst3Instance, OneObjectAnswersEveryInterfaceOfComponentAndController) {
  // With false the instance is not initialised, so interfaces and reference counts are tested on a
  // freshly created object.
  Instance instance(false);
  IComponent* component = instance.component();
  ASSERT_NE(component, nullptr);
  ASSERT_TRUE(instance.processor() && instance.controller() && instance.units());
  // Under the COM rule, asking any interface of one object for FUnknown gives the same pointer.
  // The query's own reference is dropped on return, but the pointer stays valid for comparing
  // because the instance holds others.
  auto identity = [](FUnknown* object) {
    auto unknown = query<FUnknown>(object);
    return unknown.get();
  };
  FUnknown* self = identity(component);
  EXPECT_EQ(identity(instance.processor()), self);
  EXPECT_EQ(identity(instance.controller()), self);
  EXPECT_EQ(identity(instance.units()), self);
  EXPECT_TRUE(query<IPluginBase>(instance.controller()));
  EXPECT_FALSE(query<IPlugView>(component));
  EXPECT_FALSE(query<IPluginFactory>(component));
  void* object = nullptr;
  // A null place for the result must be reported, not written through.
  EXPECT_EQ(component->queryInterface(IComponent::iid.data(), nullptr), kInvalidArgument);
  // No connection point: there is no second object to connect.
  const Uid connectionPoint = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
  EXPECT_EQ(component->queryInterface(connectionPoint.data(), &object), kNoInterface);
  // The host holds four references (component, processor, controller, units).
  EXPECT_EQ(component->addRef(), 5u);
  EXPECT_EQ(component->release(), 4u);
  TUID controllerClass{};
  EXPECT_NE(component->getControllerClassId(controllerClass), kResultOk) << "no controller class of its own";
}

TEST(Vst3Instance, OneStereoBusEachWayAndOnlyStereo) {
  Instance instance;
  IComponent* component = instance.component();
  EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(component->getBusCount(kEvent, kInput), 0);
  EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
  for (BusDirection direction : {kInput, kOutput}) {
    BusInfo bus{};
    ASSERT_EQ(component->getBusInfo(kAudio, direction, 0, bus), kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(bus.busType, kMain);
    EXPECT_EQ(bus.direction, direction);
    // Masks the one flag, so other bus flags may be set without failing the test.
    EXPECT_EQ(bus.flags & BusInfo::kDefaultActive, BusInfo::kDefaultActive);
    EXPECT_EQ(toUtf8(bus.name), direction == kInput ? "Input" : "Output");
    // Index 1 is past the only audio bus, and event buses do not exist at all.
    EXPECT_NE(component->getBusInfo(kAudio, direction, 1, bus), kResultOk);
    EXPECT_NE(component->getBusInfo(kEvent, direction, 0, bus), kResultOk);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(instance.processor()->getBusArrangement(direction, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, speaker::kStereo);
  }
  struct Arrangement {
    const char* what;
    std::vector<SpeakerArrangement> inputs, outputs;
    tresult expected;
  };
  // Four more speaker bits on top of left and right make six channels.
  const SpeakerArrangement surround = speaker::kStereo | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5);
  const Arrangement cases[] = {
      {"stereo to stereo", {speaker::kStereo}, {speaker::kStereo}, kResultTrue},
      {"mono to mono", {speaker::kMono}, {speaker::kMono}, kResultFalse},
      {"mono to stereo", {speaker::kMono}, {speaker::kStereo}, kResultFalse},
      {"stereo to mono", {speaker::kStereo}, {speaker::kMono}, kResultFalse},
      {"5.1 to 5.1", {surround}, {surround}, kResultFalse},
      {"no input", {}, {speaker::kStereo}, kResultFalse},
      {"two inputs", {speaker::kStereo, speaker::kStereo}, {speaker::kStereo}, kResultFalse},
      {"empty", {speaker::kEmpty}, {speaker::kEmpty}, kResultFalse},
  };
  for (const Arrangement& c : cases) {
    // The call takes pointers to writable arrays, so it gets copies and the table stays as it is.
    auto inputs = c.inputs, outputs = c.outputs;
    EXPECT_EQ(instance.processor()->setBusArrangements(inputs.data(), static_cast<int32>(inputs.size()),
                                                       outputs.data(), static_cast<int32>(outputs.size())),
              c.expected)
        << c.what;
  }
  EXPECT_EQ(instance.processor()->canProcessSampleSize(kSample32), kResultTrue);
  EXPECT_EQ(instance.processor()->canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(instance.processor()->getLatencySamples(), 0u);
  ProcessSetup doubles{kRealtime, kSample64, 1024, 48000.0};
  // Setup must refuse what canProcessSampleSize denied, for hosts that do not ask first.
  EXPECT_NE(instance.processor()->setupProcessing(doubles), kResultOk);
}

// Removes spaces at both ends only, so padding in the VST 2 texts does not count but spaces
// between words do.
std::string trimmed(std::string text) {
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Vst3Parameters, TheVst2ParametersThenProgramAndBypass) {
  Instance instance;
  Vst2Twin vst2;
  IEditController* controller = instance.controller();
  // The 14 shared parameters, then the program at index 14 and bypass at 15.
  ASSERT_EQ(controller->getParameterCount(), 16);
  for (int32 index = 0; index < 14; ++index) {
    ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
    SCOPED_TRACE(toUtf8(info.title));
    EXPECT_EQ(info.id, static_cast<ParamID>(index));
    EXPECT_EQ(toUtf8(info.title), trimmed(vst2.plugin().parameterName(index)));
    EXPECT_EQ(toUtf8(info.shortTitle), toUtf8(info.title));
    EXPECT_EQ(toUtf8(info.units), trimmed(vst2.plugin().parameterLabel(index)));
    // Parameters 10, 11 and 13 are on/off switches. A step count of 1 means two states, 0 means
    // continuous.
    const bool isSwitch = index == 10 || index == 11 || index == 13;
    EXPECT_EQ(info.stepCount, isSwitch ? 1 : 0);
    // The whole flag word is compared, so an extra flag fails as well as a missing one.
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.unitId, kRootUnitId);
    // The default is program 0's value, which a new VST 2 instance holds.
    EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2.plugin().getParameter(index)));
    // A new instance must also hold the default, not just report it.
    EXPECT_EQ(controller->getParamNormalized(info.id), info.defaultNormalizedValue);
  }
  ParameterInfo program{};
  ASSERT_EQ(controller->getParameterInfo(14, program), kResultOk);
  EXPECT_EQ(toUtf8(program.title), "Program");
  // The step count is one less than the number of values: 15 steps for 16 programs.
  EXPECT_EQ(program.stepCount, 15);
  EXPECT_EQ(program.unitId, kRootUnitId);
  EXPECT_EQ(program.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
  ParameterInfo bypass{};
  ASSERT_EQ(controller->getParameterInfo(15, bypass), kResultOk);
  EXPECT_EQ(toUtf8(bypass.title), "Bypass");
  EXPECT_EQ(bypass.stepCount, 1);
  EXPECT_EQ(bypass.defaultNormalizedValue, 0.0);
  EXPECT_EQ(bypass.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass);
  EXPECT_NE(program.id, bypass.id);
  ParameterInfo none{};
  EXPECT_NE(controller->getParameterInfo(16, none), kResultOk);
  EXPECT_NE(controller->getParameterInfo(-1, none), kResultOk);
}

// Values on a grid and at the edges of the switches' and texts' steps.
std::vector<float> sampleValues() {
  // 0.4999999 and 0.5000001 lie on either side of a switch's threshold. The grid runs from 0.0263
  // to 0.9763, its small offset keeping values away from round numbers where two formatters might
  // agree by luck.
  std::vector<float> values = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 0.005f, 0.995f, 1e-7f, 0.4999999f, 0.5000001f};
  for (int k = 1; k < 40; ++k) values.push_back(static_cast<float>(k) / 40.0f + 0.0013f);
  return values;
}

TEST(Vst3Parameters, DisplayTextsAreTheVst2Modules) {
  Instance instance;
  Vst2Twin vst2;
  for (int32 index = 0; index < 14; ++index) {
    for (float value : sampleValues()) {
      // The VST 2 module shows only the value it holds, so it must be set first; the VST 3 side
      // formats the value it is given.
      vst2.plugin().setParameter(index, value);
      EXPECT_EQ(instance.text(static_cast<ParamID>(index), value), vst2.plugin().parameterDisplay(index))
          << "parameter " << index << " at " << value;
    }
  }
}

TEST(Vst3Parameters, TextsRoundTrip) {
  Instance instance;
  IEditController* controller = instance.controller();
  for (ParamID id = 0; id < 16; ++id) {
    for (float value : sampleValues()) {
      const std::string shown = instance.text(id, value);
      String128 wide{};
      fromUtf8(shown, wide);
      // A start value outside 0..1 makes a call fail the range checks if it reports success
      // without writing a result.
      ParamValue parsed = -1.0;
      ASSERT_EQ(controller->getParamValueByString(id, wide, parsed), kResultOk)
          << "parameter " << id << " cannot read back '" << shown << "'";
      EXPECT_GE(parsed, 0.0);
      EXPECT_LE(parsed, 1.0);
      // Texts are compared, not values: a display rounds, so many values share one text, and
      // reading it back need only give a value that shows the same.
      EXPECT_EQ(instance.text(id, parsed), shown) << "parameter " << id << " at " << value;
    }
  }
  // Text that is no value of the parameter changes nothing.
  for (const char* junk : {"", "abc", "12 parsecs", "\xC3\xA9"}) {
    String128 wide{};
    fromUtf8(junk, wide);
    // 0.125 stands in the output beforehand, so any write by a refused call is noticed.
    ParamValue parsed = 0.125;
    EXPECT_NE(controller->getParamValueByString(0, wide, parsed), kResultOk) << junk;
    EXPECT_EQ(parsed, 0.125);
  }
  String128 text{};
  // Ids end at 15, so 16 must be refused.
  EXPECT_NE(controller->getParamStringByValue(16, 0.5, text), kResultOk);
}

TEST(Vst3Parameters, PlainValuesAreStepNumbersForSwitchesAndPrograms) {
  Instance instance;
  IEditController* controller = instance.controller();
  struct Case {
    ParamID id;
    double normalised, plain;
  };
  // Stepped values follow min(steps, floor(value * (steps + 1))): for programs, 0.5 * 16 gives 8,
  // and 1.0 gives 16, which is cut to 15. For a switch 0.49 gives 0 and 0.5 gives 1.
  const Case cases[] = {
      {0, 0.3, 0.3}, {3, 1.0, 1.0},  // continuous: the same number
      {10, 0.0, 0.0}, {10, 0.49, 0.0}, {10, 0.5, 1.0}, {10, 1.0, 1.0},
      {14, 0.0, 0.0}, {14, 1.0 / 15, 1.0}, {14, 0.5, 8.0}, {14, 1.0, 15.0},
      {15, 0.2, 0.0}, {15, 0.9, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(controller->normalizedParamToPlain(c.id, c.normalised), c.plain) << c.id << " " << c.normalised;
    // Going back is exact only for continuous parameters and the two ends. Inside a step the first
    // number is lost: a switch at 0.49 becomes 0 and returns as 0.0.
    if (c.id == 0 || c.id == 3 || c.normalised == 0.0 || c.normalised == 1.0) {
      EXPECT_EQ(controller->plainParamToNormalized(c.id, c.plain), c.normalised) << c.id << " " << c.plain;
    }
  }
  // 8 / 15 is about 0.533, which falls in step 8 again, so a program number survives the trip both
  // ways.
  EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(14, 8.0), 8.0 / 15);
}

TEST(Vst3Units, OneRootUnitWithTheSixteenPrograms) {
  Instance instance;
  Vst2Twin vst2;
  IUnitInfo* units = instance.units();
  ASSERT_EQ(units->getUnitCount(), 1);
  UnitInfo unit{};
  ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
  EXPECT_EQ(unit.id, kRootUnitId);
  EXPECT_EQ(unit.parentUnitId, kNoParentUnitId);
  // The unit must point to a program list, and the list found below must carry that same id, or a
  // host could not connect the two.
  EXPECT_NE(unit.programListId, kNoProgramListId);
  ASSERT_EQ(units->getProgramListCount(), 1);
  ProgramListInfo list{};
  ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
  EXPECT_EQ(list.id, unit.programListId);
  EXPECT_EQ(list.programCount, 16);
  for (int32 program = 0; program < 16; ++program) {
    String128 name{};
    ASSERT_EQ(units->getProgramName(list.id, program, name), kResultOk);
    // The VST 2 module names the current program only.
    vst2.plugin().dispatch(vst2::effSetProgram, 0, program);
    const std::string expected = vst2.plugin().programName();
    EXPECT_EQ(toUtf8(name), expected) << "program " << program;
    // The program-change parameter shows the same names.
    EXPECT_EQ(instance.text(14, program / 15.0), expected);
  }
  String128 name{};
  EXPECT_NE(units->getProgramName(list.id, 16, name), kResultOk);
  // A list id that does not exist must be refused even with a valid program index.
  EXPECT_NE(units->getProgramName(list.id + 1, 0, name), kResultOk);
  EXPECT_EQ(units->getSelectedUnit(), kRootUnitId);
  // No valid unit has this number, so the check below shows that the call wrote its answer.
  UnitID owner = -5;
  EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, owner), kResultOk);
  EXPECT_EQ(owner, kRootUnitId);
}

// Orders in which real hosts drive an instance; each must leave it usable and
// end without a leak or a reference kept.
TEST(Vst3Lifecycle, TheOrdersHostsUse) {
  struct Order {
    const char* host;
    std::vector<std::string> steps;
  };
  // Each row is a call sequence, where a leading ! turns a state off. They include a second setup
  // after a stop, processing without setProcessing, and terminate while still active. The orders
  // that initialise also terminate.
  const Order orders[] = {
      {"validator", {"init", "setup", "active", "processing", "process", "!processing", "!active", "terminate"}},
      {"Ardour", {"init", "handler", "state-to-controller", "setup", "buses", "arrangement", "active", "processing",
                  "process", "!processing", "!active", "terminate"}},
      {"restart", {"init", "setup", "active", "processing", "process", "!processing", "!active", "setup", "active",
                   "processing", "process", "!processing", "!active", "terminate"}},
      {"active without processing", {"init", "setup", "active", "process", "!active", "terminate"}},
      {"ends while active", {"init", "setup", "active", "processing", "process", "terminate"}},
      {"never initialised", {}},
      {"initialised only", {"init", "terminate"}},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.host);
    // Declared before the application and the handler, so it is destroyed after them. A reference
    // kept past terminate would then point to a destroyed object.
    Instance instance(false);
    HostApplication application;
    ComponentHandler handler;
    std::vector<float> left(512, 0.25f), right(512, -0.25f);
    float* channels[2] = {left.data(), right.data()};
    for (const std::string& step : order.steps) {
      SCOPED_TRACE(step);
      if (step == "init") {
        // The cast chooses the interface through which the host application is handed over.
        EXPECT_EQ(instance.component()->initialize(static_cast<IHostApplication*>(&application)), kResultOk);
      } else if (step == "handler") {
        EXPECT_EQ(instance.controller()->setComponentHandler(&handler), kResultOk);
      } else if (step == "state-to-controller") {
        MemoryStream stream;
        EXPECT_EQ(instance.component()->getState(&stream), kResultOk);
        // Writing leaves the stream at its end; without the rewind the controller would find
        // nothing to read.
        stream.rewind();
        EXPECT_EQ(instance.controller()->setComponentState(&stream), kResultOk);
      } else if (step == "setup") {
        // The block size of 512 matches the sample arrays and the frame count passed to process.
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(instance.processor()->setupProcessing(setup), kResultOk);
      } else if (step == "buses") {
        EXPECT_EQ(instance.component()->activateBus(kAudio, kInput, 0, 1), kResultOk);
        EXPECT_EQ(instance.component()->activateBus(kAudio, kOutput, 0, 1), kResultOk);
      } else if (step == "arrangement") {
        SpeakerArrangement in = speaker::kStereo, out = speaker::kStereo;
        EXPECT_EQ(instance.processor()->setBusArrangements(&in, 1, &out, 1), kResultTrue);
      } else if (step == "active" || step == "!active") {
        EXPECT_EQ(instance.component()->setActive(step == "active"), kResultOk);
      } else if (step == "processing" || step == "!processing") {
        EXPECT_EQ(instance.processor()->setProcessing(step == "processing"), kResultOk);
      } else if (step == "process") {
        // Input and output are the same arrays, so the effect has to cope with processing in
        // place, as hosts often do.
        EXPECT_EQ(instance.process(channels, channels, 512), kResultOk);
      } else if (step == "terminate") {
        EXPECT_EQ(instance.component()->terminate(), kResultOk);
      }
    }
    // Only orders that set a handler are checked. One remaining reference is the handler's own, so
    // a higher count means the controller kept its reference.
    if (std::find(order.steps.begin(), order.steps.end(), "handler") != order.steps.end()) {
      EXPECT_EQ(handler.references(), 1u) << "terminate lets the handler go";
    }
  }
}

}  // namespace
}  // namespace qe::vst3test
