// A fixed, long scenario run through the built module as a host runs it, its output
// written as raw 32-bit floats (left and right interleaved, in the machine's byte order).
// Built for Linux and for Windows, so that the two modules' outputs can be compared byte
// for byte: every parameter moved, both voice modes, two sample rates, both audio calls
// and blocks of changing sizes.
//   quorvane_scenario <module> <output.raw>
// Input and parameter values come from integer arithmetic only, so that no library
// function of either platform takes part in making them.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/ParameterTable.h"
#include "host/PluginHost.h"

namespace {

constexpr int kParameters = core::kNumParameters;
constexpr int kSerialMod = core::kSerialMod;
constexpr float kSeconds = 6.0f;

class Numbers {
 public:
  explicit Numbers(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  // 0 ... 1 in steps of 2^-24: exact in a float.
  float unit() { return float(next() >> 8) * (1.0f / 16777216.0f); }

 private:
  std::uint32_t state_;
};

// A band of partials as a host would feed it: a saw and a square of different periods
// with a little noise, at about -6 dBFS.
void fillInput(host::StereoBuffer& input, std::uint64_t& clock, Numbers& noise) {
  for (std::size_t n = 0; n < input.frames(); ++n, ++clock) {
    const float saw = float(clock % 211) * (2.0f / 211.0f) - 1.0f;
    const float square = (clock / 173) % 2 == 0 ? 0.5f : -0.5f;
    const float hiss = noise.unit() * 0.1f - 0.05f;
    input.left()[n] = 0.4f * saw + hiss;
    input.right()[n] = 0.4f * square - hiss;
  }
}

bool run(const host::Module& module, float sampleRate, bool serial, std::FILE* out,
         std::string& error) {
  auto plugin = host::Plugin::create(module, error);
  if (!plugin) return false;
  plugin->start(sampleRate, 1024);
  plugin->setParameter(kSerialMod, serial ? 1.0f : 0.0f);
  Numbers numbers(serial ? 0x5EED1u : 0x5EED2u);
  std::uint64_t clock = 0;
  const auto total = static_cast<std::uint64_t>(sampleRate * kSeconds);
  std::uint64_t done = 0;
  std::vector<float> interleaved;
  for (int block = 0; done < total; ++block) {
    // Every 16th block one parameter moves, in turn through all 14 (SerialMod stays
    // on its side: the mode is the scenario's), and every 7th a second one at random.
    if (block % 16 == 0) {
      const int index = (block / 16) % kParameters;
      if (index != kSerialMod) plugin->setParameter(index, numbers.unit());
    }
    if (block % 7 == 3) {
      const int index = int(numbers.next() % kParameters);
      if (index != kSerialMod) plugin->setParameter(index, numbers.unit());
    }
    const std::size_t frames = 1 + numbers.next() % 700;
    host::StereoBuffer input(frames), output(frames);
    fillInput(input, clock, numbers);
    if (block % 5 == 0) {
      // The accumulating call adds onto what the host already has there.
      for (std::size_t n = 0; n < frames; ++n) {
        output.left()[n] = 0.25f;
        output.right()[n] = -0.25f;
      }
      plugin->process(input.channels(), output.channels(), static_cast<VstInt32>(frames));
    } else {
      plugin->processReplacing(input.channels(), output.channels(), static_cast<VstInt32>(frames));
    }
    interleaved.resize(frames * 2);
    for (std::size_t n = 0; n < frames; ++n) {
      interleaved[2 * n] = output.left()[n];
      interleaved[2 * n + 1] = output.right()[n];
    }
    if (std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), out) !=
        interleaved.size()) {
      error = "cannot write the output";
      return false;
    }
    done += frames;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <module> <output.raw>\n", argv[0]);
    return 2;
  }
  std::string error;
  auto module = host::Module::open(argv[1], error);
  if (!module) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  bool ok = true;
  for (float rate : {44100.0f, 96000.0f})
    for (bool serial : {true, false}) ok = ok && run(*module, rate, serial, out, error);
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    error = "cannot write the output";
  }
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
