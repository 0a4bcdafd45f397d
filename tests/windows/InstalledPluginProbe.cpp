// Loads a plug-in where an installer put it, as a host that scans that folder does: the
// module opened through its entry point, an effect made by it, and one block of audio
// through that effect. Says what it found; fails on anything a host would refuse.
//   installed_plugin_probe vst2 <path of the DLL>
//   installed_plugin_probe clap <path of the .clap file>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/PluginHost.h"
#ifdef QE_PROBE_CLAP
#include "tests/clap/ClapTestHost.h"
#endif

namespace {

constexpr int kFrames = 512;
constexpr int kParameters = 14;

// A click went in: something (the dry signal at least) must come out, all of it finite.
bool answersClick(const char* path, host::StereoBuffer& output) {
  double energy = 0.0;
  for (int channel = 0; channel < 2; ++channel) {
    for (const float sample : output.channel(channel)) {
      if (!std::isfinite(sample)) {
        std::fprintf(stderr, "%s: a sample that is not finite\n", path);
        return false;
      }
      energy += double(sample) * sample;
    }
  }
  if (energy == 0.0) {
    std::fprintf(stderr, "%s: silence out for a click in\n", path);
    return false;
  }
  return true;
}

void click(host::StereoBuffer& input) { input.left()[0] = input.right()[0] = 1.0f; }

int probeVst2(const char* path) {
  std::string error;
  const auto module = host::Module::open(path, error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
    return 1;
  }
  auto plugin = host::Plugin::create(*module, error);
  if (!plugin) {
    std::fprintf(stderr, "%s made no effect: %s\n", path, error.c_str());
    return 1;
  }
  const AEffect& effect = *plugin->effect();
  if (effect.numInputs != 2 || effect.numOutputs != 2 || effect.numParams != kParameters) {
    std::fprintf(stderr, "%s: %d inputs, %d outputs, %d parameters\n", path, effect.numInputs,
                 effect.numOutputs, effect.numParams);
    return 1;
  }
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
  if (!instance->activate(44100.0, 1, kFrames) || !instance->startProcessing()) {
    std::fprintf(stderr, "%s: the plug-in does not start\n", path);
    return 1;
  }
  host::StereoBuffer input(kFrames), output(kFrames);
  click(input);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "vst2") == 0) return probeVst2(argv[2]);
#ifdef QE_PROBE_CLAP
  if (argc == 3 && std::strcmp(argv[1], "clap") == 0) return probeClap(argv[2]);
#endif
  std::fprintf(stderr, "usage: installed_plugin_probe vst2|clap <path>\n");
  return 2;
}
