// Loads a plug-in where an installer put it, as a host that scans that folder does: the
// module opened through its entry point, an effect made by it, and one block of audio
// through that effect. Says what it found; fails on anything a host would refuse.
//   installed_plugin_probe vst2 <path of the DLL>
//   installed_plugin_probe clap <path of the .clap file>
//   installed_plugin_probe vst3 <path of the .vst3 bundle>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/PluginHost.h"
#ifdef QE_PROBE_CLAP
#include "tests/clap/ClapTestHost.h"
#endif
#ifdef QE_PROBE_VST3
#include "host/Vst3Host.h"
#endif

namespace {

constexpr int kFrames = 512;
// VST 2 and CLAP must report exactly this many; VST 3 may report more.
constexpr int kParameters = 14;

// A click went in: something (the dry signal at least) must come out, all of it finite.
bool answersClick(const char* path, host::StereoBuffer& output) {
  double energy = 0.0;
  for (int channel = 0; channel < 2; ++channel) {
    for (const float sample : output.channel(channel)) {
      // Tested before it is summed: a NaN would make the energy NaN, which does not equal zero and
      // would slip past the silence check.
      if (!std::isfinite(sample)) {
        std::fprintf(stderr, "%s: a sample that is not finite\n", path);
        return false;
      }
      // Squares cannot cancel between samples of opposite sign: 0.5 and -0.5 add up to 0.5 and not
      // to 0. The sum is in double, where even the smallest float's square is not lost, so exactly
      // zero means that each sample was zero.
      energy += double(sample) * sample;
    }
  }
  if (energy == 0.0) {
    std::fprintf(stderr, "%s: silence out for a click in\n", path);
    return false;
  }
  return true;
}

// One full-scale sample at the very start of both channels, which leaves the effect the whole
// block to answer in.
void click(host::StereoBuffer& input) { input.left()[0] = input.right()[0] = 1.0f; }

// Returns the program's exit code: 0 if the effect answered, 1 with a message at the first step
// that fails. The other probes follow the same rule.
int probeVst2(const char* path) {
  std::string error;
  const auto module = host::Module::open(path, error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
    return 1;
  }
  // Declared after the module and so destroyed before it: the effect must be gone while its code
  // is still loaded.
  auto plugin = host::Plugin::create(*module, error);
  if (!plugin) {
    std::fprintf(stderr, "%s made no effect: %s\n", path, error.c_str());
    return 1;
  }
  const AEffect& effect = *plugin->effect();
  // Checked before any audio runs, because the buffers below have two channels and would not suit
  // an effect with another layout.
  if (effect.numInputs != 2 || effect.numOutputs != 2 || effect.numParams != kParameters) {
    std::fprintf(stderr, "%s: %d inputs, %d outputs, %d parameters\n", path, effect.numInputs,
                 effect.numOutputs, effect.numParams);
    return 1;
  }
  // The largest block announced here is the size of the buffers and of the one block processed.
  plugin->start(44100.0f, kFrames);
  host::StereoBuffer input(kFrames), output(kFrames);
  click(input);
  plugin->processReplacing(input.channels(), output.channels(), kFrames);
  if (!answersClick(path, output)) return 1;
  std::printf("%s: entry point %s, %d parameters, program \"%s\"\n", module->path().c_str(),
              module->entryName().c_str(), effect.numParams, plugin->programName().c_str());
  return 0;
}

#ifdef QE_PROBE_CLAP
int probeClap(const char* path) {
  std::string error;
  const auto module = claptest::ClapModule::open(path, error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
    return 1;
  }
  // Declared before the instance that is given it, so the host outlives the plug-in on each way
  // out of the function.
  claptest::TestHost host;
  auto instance = claptest::Instance::create(*module, host, error);
  if (!instance) {
    std::fprintf(stderr, "%s made no plug-in: %s\n", path, error.c_str());
    return 1;
  }
  const auto parameters = instance->params().count(instance->plugin());
  if (parameters != kParameters) {
    std::fprintf(stderr, "%s: %u parameters\n", path, unsigned(parameters));
    return 1;
  }
  // Processing is started only if activation succeeded, as the second call is skipped when the
  // first one fails. Blocks may be from 1 to kFrames long.
  if (!instance->activate(44100.0, 1, kFrames) || !instance->startProcessing()) {
    std::fprintf(stderr, "%s: the plug-in does not start\n", path);
    return 1;
  }
  host::StereoBuffer input(kFrames), output(kFrames);
  click(input);
  // Only an outright error is refused here. The other status values just tell a host whether to go
  // on calling, and whether sound came out is judged below.
  if (instance->process(input.channels(), output.channels(), kFrames) == CLAP_PROCESS_ERROR) {
    std::fprintf(stderr, "%s: process failed\n", path);
    return 1;
  }
  if (!answersClick(path, output)) return 1;
  std::printf("%s: plug-in \"%s\" (%s), %u parameters\n", path, instance->plugin()->desc->name,
              instance->plugin()->desc->id, unsigned(parameters));
  return 0;
}
#endif

#ifdef QE_PROBE_VST3
int probeVst3(const char* path) {
  using namespace host::vst3h;
  std::string error;
  const auto bundle = Bundle::open(path, error);
  if (!bundle) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
    return 1;
  }
  IPluginFactory& factory = *bundle->factory();
  PClassInfo info{};
  // The count is asked first, so class 0 is read only from a factory that says it has one.
  if (factory.countClasses() < 1 || factory.getClassInfo(0, &info) != kResultOk) {
    std::fprintf(stderr, "%s: no class in the factory\n", path);
    return 1;
  }
  void* object = nullptr;
  // Success with a null object is refused as well, since the component is used straight away.
  if (factory.createInstance(info.cid, IComponent::iid.data(), &object) != kResultOk || !object) {
    std::fprintf(stderr, "%s: the factory made no component\n", path);
    return 1;
  }
  // Declared before the component, which is given it as its context, so it is destroyed after the
  // component is released.
  HostApplication application;
  const Ref<IComponent> component(static_cast<IComponent*>(object));
  if (component->initialize(static_cast<IHostApplication*>(&application)) != kResultOk) {
    std::fprintf(stderr, "%s: the component does not initialise\n", path);
    return 1;
  }
  // Everything made from the bundle is gone before the bundle closes.
  const int status = [&] {
    // These two references live inside the lambda and are therefore released on each of its
    // returns, before terminate() is called on the component below.
    const auto processor = query<IAudioProcessor>(component.get());
    const auto controller = query<IEditController>(component.get());
    // The effect's parameters, and any the format adds of its own (a program list, a bypass).
    if (!processor || !controller || controller->getParameterCount() < kParameters) {
      std::fprintf(stderr, "%s: no processor or controller, or fewer than %d parameters\n", path,
                   kParameters);
      return 1;
    }
    ProcessSetup setup{kRealtime, kSample32, kFrames, 44100.0};
    SpeakerArrangement in = speaker::kStereo, out = speaker::kStereo;
    // The calls run in the order a host makes them and stop at the first refusal: set-up and bus
    // layout come before the buses are switched on, and activation is last.
    if (processor->setupProcessing(setup) != kResultOk ||
        processor->setBusArrangements(&in, 1, &out, 1) != kResultTrue ||
        component->activateBus(kAudio, kInput, 0, 1) != kResultOk ||
        component->activateBus(kAudio, kOutput, 0, 1) != kResultOk || component->setActive(1) != kResultOk) {
      std::fprintf(stderr, "%s: the plug-in does not start\n", path);
      return 1;
    }
    processor->setProcessing(1);
    host::StereoBuffer input(kFrames), output(kFrames);
    click(input);
    AudioBusBuffers inputs{}, outputs{};
    inputs.numChannels = outputs.numChannels = 2;
    inputs.channelBuffers32 = input.channels();
    outputs.channelBuffers32 = output.channels();
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kFrames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inputs;
    data.outputs = &outputs;
    // The result is kept and judged later, so that processing is stopped and the component made
    // inactive even when the block failed.
    const tresult processed = processor->process(data);
    processor->setProcessing(0);
    component->setActive(0);
    if (processed != kResultOk) {
      std::fprintf(stderr, "%s: process failed\n", path);
      return 1;
    }
    if (!answersClick(path, output)) return 1;
    std::printf("%s: class \"%s\" (%s), %d parameters, module %s\n", path, info.name, info.category,
                int(controller->getParameterCount()), bundle->modulePath().c_str());
    return 0;
  }();
  // Reached whatever the lambda returned, so an initialised component is terminated after a failed
  // probe as well as after a good one.
  component->terminate();
  return status;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "vst2") == 0) return probeVst2(argv[2]);
#ifdef QE_PROBE_CLAP
  if (argc == 3 && std::strcmp(argv[1], "clap") == 0) return probeClap(argv[2]);
#endif
#ifdef QE_PROBE_VST3
  if (argc == 3 && std::strcmp(argv[1], "vst3") == 0) return probeVst3(argv[2]);
#endif
  // A format this build was compiled without ends here too, like a wrong argument count. The exit
  // code 2 tells such a call apart from a plug-in that failed its probe, which gives 1.
  std::fprintf(stderr, "usage: installed_plugin_probe vst2|clap|vst3 <path>\n");
  return 2;
}
