/*
 * Loads the bundle once for the test program and runs plug-in instances from it through the calls
 * a host makes. The constructor creates the component, queries its other interfaces and, if asked,
 * initialises it; activate() has to follow before process() is used for audio. Two flags record
 * how far an instance got, and the destructor undoes just those steps. State and text calls go
 * straight to the component and the controller and need no activation.
 */
#include "tests/vst3/Vst3TestHost.h"

#include <cstdlib>
#include <memory>

namespace qe::vst3test {

Bundle& bundle() {
  static std::unique_ptr<Bundle> opened = [] {
    std::string error;
    auto loaded = Bundle::open(QE_VST3_BUNDLE, error);
    if (!loaded) {
      ADD_FAILURE() << error;
      // The function returns a reference and so cannot report a failure; without a bundle the
      // whole test program ends here, after the error is recorded.
      std::abort();
    }
    return loaded;
  }();
  return *opened;
}

Uid effectClassId() {
  PClassInfo info{};
  EXPECT_EQ(bundle().factory()->getClassInfo(0, &info), kResultOk);
  Uid id{};
  std::memcpy(id.bytes, info.cid, 16);
  return id;
}

Instance::Instance(bool start) {
  void* object = nullptr;
  const Uid cid = effectClassId();
  EXPECT_EQ(bundle().factory()->createInstance(cid.data(), IComponent::iid.data(), &object), kResultOk);
  component_ = Ref<IComponent>(static_cast<IComponent*>(object));
  if (!component_) return;
  processor_ = query<IAudioProcessor>(component_.get());
  controller_ = query<IEditController>(component_.get());
  units_ = query<IUnitInfo>(component_.get());
  if (!start) return;
  EXPECT_EQ(component_->initialize(static_cast<IHostApplication*>(&hostApplication_)), kResultOk);
  initialized_ = true;
  if (controller_) {
    EXPECT_EQ(controller_->setComponentHandler(&handler_), kResultOk);
  }
}

Instance::~Instance() {
  // Taken down in the reverse order of the start, with the component's own reference released
  // last.
  if (active_) deactivate();
  if (initialized_) component_->terminate();
  units_.reset();
  controller_.reset();
  processor_.reset();
  component_.reset();
  // Checked after the releases: the one reference left must be the handler's own.
  EXPECT_EQ(handler_.references(), 1u) << "the plug-in kept a reference to the handler";
}

void Instance::activate(double rate, int32 maxBlock) {
  ProcessSetup setup{kRealtime, kSample32, maxBlock, rate};
  ASSERT_EQ(processor_->setupProcessing(setup), kResultOk);
  SpeakerArrangement in = speaker::kStereo, out = speaker::kStereo;
  ASSERT_EQ(processor_->setBusArrangements(&in, 1, &out, 1), kResultTrue);
  ASSERT_EQ(component_->activateBus(kAudio, kInput, 0, 1), kResultOk);
  ASSERT_EQ(component_->activateBus(kAudio, kOutput, 0, 1), kResultOk);
  ASSERT_EQ(component_->setActive(1), kResultOk);
  ASSERT_EQ(processor_->setProcessing(1), kResultOk);
  // Reached only if each step above succeeded, since a failed ASSERT returns early; the destructor
  // then does not call deactivate().
  active_ = true;
}

void Instance::deactivate() {
  EXPECT_EQ(processor_->setProcessing(0), kResultOk);
  EXPECT_EQ(component_->setActive(0), kResultOk);
  active_ = false;
}

tresult Instance::process(float* const* inputs, float* const* outputs, int32 frames,
                          const std::vector<Change>& changes, int32 sampleSize) {
  // The list is a member used again for each block, so the last block's changes must go or they
  // would be applied twice.
  changes_.clear();
  for (const Change& change : changes) changes_.add(change.id, change.offset, change.value);
  AudioBusBuffers in{};
  in.numChannels = 2;
  in.channelBuffers32 = const_cast<float**>(inputs);
  AudioBusBuffers out{};
  out.numChannels = 2;
  out.channelBuffers32 = const_cast<float**>(outputs);
  ProcessData data{};
  data.processMode = kRealtime;
  data.symbolicSampleSize = sampleSize;
  data.numSamples = frames;
  // A null pointer stands for no bus at all: the count is 0 and the bus pointer null, so a block
  // can carry parameter changes without audio.
  data.numInputs = inputs ? 1 : 0;
  data.numOutputs = outputs ? 1 : 0;
  data.inputs = inputs ? &in : nullptr;
  data.outputs = outputs ? &out : nullptr;
  data.inputParameterChanges = &changes_;
  return processor_->process(data);
}

std::vector<std::uint8_t> Instance::state() {
  MemoryStream stream;
  EXPECT_EQ(component_->getState(&stream), kResultOk);
  return stream.bytes();
}

tresult Instance::setState(const std::vector<std::uint8_t>& bytes) {
  MemoryStream stream(bytes);
  return component_->setState(&stream);
}

std::string Instance::text(ParamID id, double value) {
  String128 text{};
  EXPECT_EQ(controller_->getParamStringByValue(id, value, text), kResultOk) << "parameter " << id;
  return toUtf8(text);
}

}  // namespace qe::vst3test
