// A host that does what plug-in validators do to a plug-in, with the built module
// loaded as a host loads it:
//  - 64 instances on four audio threads at four sample rates, while two control
//    threads change their parameters, programs and names at once and a GUI thread
//    opens their editors (in real windows when an X server is there), idles and
//    closes them; afterwards each instance must sound exactly as a lone twin fed the
//    same input;
//  - a version request answered by loading the module again and closing the second
//    instance before the first exists.
// Meant for the sanitizer builds as much as for the plain one: AddressSanitizer
// reports any fault or leak, ThreadSanitizer any race.
//
// How the equality is made a real check is told in ThreadTest.cpp: even block
// lengths, a final program with no random shortening, selected while each audio
// thread holds, after which only the program, the rate and the input count.
#include "core/ParameterTable.h"
#include "host/PluginHost.h"
#include "tests/support/Lcg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kInstances = 64;
constexpr int kAudioThreads = 4;
constexpr float kRates[kAudioThreads] = {44100.0f, 48000.0f, 88200.0f, 96000.0f};
constexpr std::size_t kBlock = 128;  // even
constexpr int kComparedBlocks = 24;
constexpr int kOpenAtOnce = 4;  // editors, one per host window
constexpr VstInt32 kFinalProgram = 9;
constexpr float kFinalValues[] = {0.3f, 0.6f, 0.45f, 0.65f, 0.2f, 0.7f, 0.55f, 0.4f,
                                  0.6f, 0.9f, 0.0f, 0.25f, 0.0f, 1.0f};  // RandAmt 0
static_assert(std::size(kFinalValues) == core::kNumParameters);
#if defined(__SANITIZE_THREAD__)
constexpr auto kNoisyPhase = std::chrono::milliseconds(2500);
#else
constexpr auto kNoisyPhase = std::chrono::milliseconds(1500);
#endif

std::unique_ptr<host::Module> openModule() {
  std::string why;
  auto module = host::Module::open(QE_MODULE_PATH, why);
  EXPECT_NE(module, nullptr) << why;
  return module;
}

// The input of one compared block, the same for every instance and its twin.
void comparedInput(int block, host::StereoBuffer& in) {
  auto noise = qe::test::Lcg::spread(static_cast<std::uint64_t>(block) + 17);
  for (std::size_t i = 0; i < kBlock; ++i) {
    in.left()[i] = 0.8f * (2.0f * noise.unit() - 1.0f);
    in.right()[i] = 0.8f * (2.0f * noise.unit() - 1.0f);
  }
}

void selectFinalProgram(host::Plugin& plugin) {
  plugin.dispatch(vst2::effSetProgram, 0, kFinalProgram);
  for (VstInt32 i = 0; i < core::kNumParameters; ++i) plugin.setParameter(i, kFinalValues[i]);
  plugin.dispatch(vst2::effSetProgram, 0, kFinalProgram);
}

std::vector<float> loneTwin(const host::Module& module, float rate) {
  std::string why;
  auto twin = host::Plugin::create(module, why);
  EXPECT_NE(twin, nullptr) << why;
  if (!twin) return {};
  twin->start(rate, static_cast<VstInt32>(kBlock));
  selectFinalProgram(*twin);
  std::vector<float> result;
  host::StereoBuffer in(kBlock), out(kBlock);
  for (int block = 0; block < kComparedBlocks; ++block) {
    comparedInput(block, in);
    twin->processReplacing(in.channels(), out.channels(), static_cast<VstInt32>(kBlock));
    result.insert(result.end(), out.left().begin(), out.left().end());
    result.insert(result.end(), out.right().begin(), out.right().end());
  }
  return result;
}

// One audio thread and the instances it runs.
struct Lane {
  float rate = 0.0f;
  std::vector<host::Plugin*> plugins;
  std::atomic<bool> holdRequested{false};
  std::atomic<bool> holding{false};
  std::atomic<bool> finalSelected{false};
  std::vector<std::vector<float>> compared;  // per instance
  long noisyBlocks = 0;
  bool finite = true;
};

void runLane(Lane& lane) {
  auto noise = qe::test::Lcg::spread(static_cast<std::uint64_t>(lane.rate));
  host::StereoBuffer in(kBlock), out(kBlock);
  bool replacing = true;
  while (!lane.finalSelected.load(std::memory_order_acquire)) {
    if (lane.holdRequested.load(std::memory_order_acquire)) {
      lane.holding.store(true, std::memory_order_release);
      for (host::Plugin* plugin : lane.plugins) plugin->processReplacing(in.channels(), out.channels(), 0);
      std::this_thread::yield();
      continue;
    }
    for (host::Plugin* plugin : lane.plugins) {
      for (std::size_t i = 0; i < kBlock; ++i) {
        in.left()[i] = 2.0f * noise.unit() - 1.0f;
        in.right()[i] = 2.0f * noise.unit() - 1.0f;
      }
      const auto frames = static_cast<VstInt32>(kBlock - 2 * (noise.next() % 32));
      if (replacing) {
        plugin->processReplacing(in.channels(), out.channels(), frames);
      } else {
        std::fill(out.left().begin(), out.left().end(), 0.0f);
        std::fill(out.right().begin(), out.right().end(), 0.0f);
        plugin->process(in.channels(), out.channels(), frames);
      }
      for (std::size_t i = 0; i < kBlock; ++i)
        lane.finite = lane.finite && std::isfinite(out.left()[i]) && std::isfinite(out.right()[i]);
    }
    replacing = !replacing;
    ++lane.noisyBlocks;
  }
  lane.compared.assign(lane.plugins.size(), {});
  for (int block = 0; block < kComparedBlocks; ++block) {
    comparedInput(block, in);
    for (std::size_t p = 0; p < lane.plugins.size(); ++p) {
      lane.plugins[p]->processReplacing(in.channels(), out.channels(), static_cast<VstInt32>(kBlock));
      lane.compared[p].insert(lane.compared[p].end(), out.left().begin(), out.left().end());
      lane.compared[p].insert(lane.compared[p].end(), out.right().begin(), out.right().end());
    }
  }
}

void control(std::vector<std::unique_ptr<host::Plugin>>& plugins, std::uint64_t seed,
             const std::atomic<bool>& noisy, std::atomic<long>& changes) {
  auto random = qe::test::Lcg::spread(seed);
  char text[256];
  while (noisy.load()) {
    host::Plugin& plugin = *plugins[random.next() % plugins.size()];
    const std::uint32_t what = random.next() % 20;
    if (what == 0) {
      plugin.dispatch(vst2::effSetProgram, 0, static_cast<VstIntPtr>(random.next() % 16));
    } else if (what == 1) {
      std::snprintf(text, sizeof text, "Take %u", random.next() % 100);
      plugin.dispatch(vst2::effSetProgramName, 0, 0, text);
    } else if (what == 2) {
      plugin.dispatch(vst2::effGetParamDisplay, static_cast<VstInt32>(random.next() % core::kNumParameters), 0, text);
    } else {
      const auto index = static_cast<VstInt32>(random.next() % core::kNumParameters);
      plugin.setParameter(index, random.unit());
      (void)plugin.getParameter(index);
    }
    changes.fetch_add(1, std::memory_order_relaxed);
  }
}

// Host windows for the editors when an X server is there.
class HostWindows {
 public:
  explicit HostWindows(int count) {
    if (std::getenv("DISPLAY") == nullptr) return;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) return;
    for (int i = 0; i < count; ++i) {
      // Side by side: no window covers another.
      const Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 960,
                                                300 + 120 * i, 620, 110, 0, 0, 0x202020);
      XMapWindow(display_, window);
      windows_.push_back(window);
    }
    XSync(display_, False);
  }
  ~HostWindows() {
    if (display_ == nullptr) return;
    for (Window window : windows_) XDestroyWindow(display_, window);
    XCloseDisplay(display_);
  }
  HostWindows(const HostWindows&) = delete;
  HostWindows& operator=(const HostWindows&) = delete;

  // A parent for an editor: a window, or null (offscreen) without a server.
  void* parent(int i) const {
    if (windows_.empty()) return nullptr;
    return reinterpret_cast<void*>(std::uintptr_t(windows_[static_cast<std::size_t>(i) % windows_.size()]));
  }
  bool real() const { return !windows_.empty(); }

 private:
  Display* display_ = nullptr;
  std::vector<Window> windows_;
};

TEST(MisbehavingHost, ManyInstancesOnSeveralThreadsSoundAsEachAlone) {
  auto module = openModule();
  ASSERT_NE(module, nullptr);
  std::vector<std::unique_ptr<host::Plugin>> plugins;
  Lane lanes[kAudioThreads];
  for (int i = 0; i < kInstances; ++i) {
    std::string why;
    auto plugin = host::Plugin::create(*module, why);
    ASSERT_NE(plugin, nullptr) << why;
    Lane& lane = lanes[i % kAudioThreads];
    lane.rate = kRates[i % kAudioThreads];
    plugin->start(lane.rate, static_cast<VstInt32>(kBlock));
    lane.plugins.push_back(plugin.get());
    plugins.push_back(std::move(plugin));
  }
  HostWindows windows(4);

  std::atomic<bool> noisy{true};
  std::atomic<long> changes{0};
  long opens = 0;
  std::vector<std::thread> audio;
  for (Lane& lane : lanes) audio.emplace_back(runLane, std::ref(lane));
  std::thread control1(control, std::ref(plugins), 1, std::cref(noisy), std::ref(changes));
  std::thread control2(control, std::ref(plugins), 2, std::cref(noisy), std::ref(changes));
  // This thread is the host's GUI thread, as in a host: it opens editors, idles
  // them and closes them for the length of the noisy phase.
  const auto noisyEnd = Clock::now() + kNoisyPhase;
  for (int round = 0; Clock::now() < noisyEnd; ++round) {
    std::vector<host::Plugin*> open;
    for (int w = 0; w < kOpenAtOnce; ++w) {
      host::Plugin* plugin = plugins[static_cast<std::size_t>((kOpenAtOnce * round + w) % kInstances)].get();
      ERect* rect = nullptr;
      plugin->dispatch(vst2::effEditGetRect, 0, 0, &rect);
      if (plugin->dispatch(vst2::effEditOpen, 0, 0, windows.parent(w)) == 1) ++opens;
      open.push_back(plugin);
    }
    for (int i = 0; i < 3; ++i) {
      for (host::Plugin* plugin : open) plugin->dispatch(vst2::effEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (host::Plugin* plugin : open) plugin->dispatch(vst2::effEditClose);
  }
  noisy.store(false);
  control1.join();
  control2.join();
  for (Lane& lane : lanes) {
    lane.holdRequested.store(true, std::memory_order_release);
    while (!lane.holding.load(std::memory_order_acquire)) std::this_thread::yield();
    for (host::Plugin* plugin : lane.plugins) selectFinalProgram(*plugin);
    lane.finalSelected.store(true, std::memory_order_release);
  }
  for (std::thread& thread : audio) thread.join();

  for (Lane& lane : lanes) {
    EXPECT_TRUE(lane.finite) << "non-finite output at " << lane.rate << " Hz";
    EXPECT_GT(lane.noisyBlocks, 5) << "the noisy phase ran too few blocks at " << lane.rate << " Hz";
    const std::vector<float> alone = loneTwin(*module, lane.rate);
    for (std::size_t p = 0; p < lane.compared.size(); ++p) {
      ASSERT_EQ(lane.compared[p].size(), alone.size());
      const bool same =
          std::memcmp(lane.compared[p].data(), alone.data(), alone.size() * sizeof(float)) == 0;
      EXPECT_TRUE(same) << "instance " << p << " at " << lane.rate
                        << " Hz does not sound as its lone twin";
    }
  }
  EXPECT_GT(changes.load(), 1000);
  EXPECT_GT(opens, 4);
  std::printf("misbehaving host: %d instances, %ld control changes, %ld editor opens (%s)\n",
              kInstances, changes.load(), opens, windows.real() ? "in windows" : "offscreen");
  plugins.clear();
}

// The version request comes before the first instance exists; a host may load the
// module again right there, and close that second instance, before answering.
struct LoadingAgain {
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode != vst2::audioMasterVersion) return 0;
    if (effect == nullptr && depth == 0) {
      ++depth;
      AEffect* inner = entry(&LoadingAgain::callback);
      if (inner != nullptr) {
        host::StereoBuffer in(64), out(64);
        inner->processReplacing(inner, in.channels(), out.channels(), 64);
        inner->dispatcher(inner, vst2::effClose, 0, 0, nullptr, 0.0f);
        ++innerClosed;
      }
      --depth;
    }
    return 2400;
  }
  static inline host::EntryPoint entry = nullptr;
  static inline int depth = 0;
  static inline int innerClosed = 0;
};

TEST(MisbehavingHost, VersionRequestAnsweredByLoadingAgain) {
  auto module = openModule();
  ASSERT_NE(module, nullptr);
  LoadingAgain::entry = module->entry();
  AEffect* outer = module->entry()(&LoadingAgain::callback);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(LoadingAgain::innerClosed, 1);
  EXPECT_EQ(outer->numParams, 14);
  host::StereoBuffer in(64), out(64);
  in.left()[0] = 1.0f;
  outer->processReplacing(outer, in.channels(), out.channels(), 64);
  outer->dispatcher(outer, vst2::effClose, 0, 0, nullptr, 0.0f);
}

}  // namespace
