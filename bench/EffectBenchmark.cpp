// processReplacing of the built effect at several block sizes, voices chained
// and side by side. Reports ns per stereo frame and the multiple of real time
// at 44.1 kHz.
#include "host/PluginHost.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kSampleRate = 44100.0;

host::Module& module() {
  static std::unique_ptr<host::Module> loaded = [] {
    std::string error;
    auto m = host::Module::open(QE_MODULE_PATH, error);
    if (!m) {
      std::fprintf(stderr, "%s\n", error.c_str());
      std::exit(1);
    }
    return m;
  }();
  return *loaded;
}

void processReplacing(benchmark::State& state) {
  const auto frames = static_cast<VstInt32>(state.range(0));
  const bool serial = state.range(1) != 0;
  std::string error;
  auto plugin = host::Plugin::create(module(), error);
  if (!plugin) {
    state.SkipWithError(error.c_str());
    return;
  }
  plugin->start(static_cast<float>(kSampleRate), frames);
  plugin->setParameter(10, serial ? 1.0f : 0.0f);
  plugin->setParameter(12, 0.5f);  // random peaks: the bottom turns draw
  host::StereoBuffer input(static_cast<std::size_t>(frames));
  host::StereoBuffer output(static_cast<std::size_t>(frames));
  for (VstInt32 n = 0; n < frames; ++n) {
    input.left()[static_cast<std::size_t>(n)] = std::sin(0.05f * static_cast<float>(n));
    input.right()[static_cast<std::size_t>(n)] = std::cos(0.031f * static_cast<float>(n));
  }
  for (auto _ : state) {
    plugin->processReplacing(input.channels(), output.channels(), frames);
    benchmark::DoNotOptimize(output.left().data());
    benchmark::ClobberMemory();
  }
  const double totalFrames = static_cast<double>(state.iterations()) * frames;
  state.SetItemsProcessed(static_cast<std::int64_t>(totalFrames));
  state.counters["time_per_frame"] = benchmark::Counter(
      totalFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["x_realtime"] =
      benchmark::Counter(totalFrames / kSampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK(processReplacing)
    ->ArgNames({"frames", "serial"})
    ->ArgsProduct({{32, 512, 4096}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
