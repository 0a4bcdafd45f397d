// Loads a VST 2 DLL where an installer put it, as a host that scans that folder does:
// the project's loader opens it, the entry point makes an effect, and one block of audio
// goes through it. Says what it found; fails on anything a host would refuse.
//   installed_vst2_probe <path of the DLL>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/PluginHost.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: installed_vst2_probe <module.dll>\n");
    return 2;
  }
  std::string error;
  const auto module = host::Module::open(argv[1], error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  auto plugin = host::Plugin::create(*module, error);
  if (!plugin) {
    std::fprintf(stderr, "%s made no effect: %s\n", argv[1], error.c_str());
    return 1;
  }
  const AEffect& effect = *plugin->effect();
  if (effect.numInputs != 2 || effect.numOutputs != 2 || effect.numParams != 14) {
    std::fprintf(stderr, "%s: %d inputs, %d outputs, %d parameters\n", argv[1], effect.numInputs,
                 effect.numOutputs, effect.numParams);
    return 1;
  }
  // A click in, and something (the dry signal at least) out, all of it finite.
  constexpr int kFrames = 512;
  plugin->start(44100.0f, kFrames);
  host::StereoBuffer input(kFrames), output(kFrames);
  input.left()[0] = input.right()[0] = 1.0f;
  plugin->processReplacing(input.channels(), output.channels(), kFrames);
  double energy = 0.0;
  for (int channel = 0; channel < 2; ++channel) {
    for (const float sample : output.channel(channel)) {
      if (!std::isfinite(sample)) {
        std::fprintf(stderr, "%s: a sample that is not finite\n", argv[1]);
        return 1;
      }
      energy += double(sample) * sample;
    }
  }
  if (energy == 0.0) {
    std::fprintf(stderr, "%s: silence out for a click in\n", argv[1]);
    return 1;
  }
  std::printf("%s: entry point %s, %d parameters, program \"%s\"\n", module->path().c_str(),
              module->entryName().c_str(), effect.numParams, plugin->programName().c_str());
  return 0;
}
