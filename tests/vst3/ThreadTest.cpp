// The plug-in shared between a host's audio thread and its main thread, as
// hosts share it: blocks with parameter and program changes on one, the
// controller's reads and writes, texts, and state saved and restored on the
// other. Runs in every build; the CI runs it in the thread-sanitizer build.
#include "tests/support/Lcg.h"
#include "tests/vst3/Vst3TestHost.h"

#include <atomic>
#include <thread>
#include <vector>

namespace qe::vst3test {
namespace {

TEST(Vst3Threads, AudioAndControllerCallsAtOnce) {
  Instance instance;
  instance.activate(48000.0, 256);
  const std::vector<std::uint8_t> record = instance.state();
  std::atomic<bool> done{false};
  std::thread audio([&] {
    qe::test::Lcg random(1);
    std::vector<float> left(256), right(256);
    float* channels[2] = {left.data(), right.data()};
    for (int block = 0; block < 1000; ++block) {
      for (std::size_t n = 0; n < left.size(); ++n) left[n] = right[n] = random.unit() - 0.5f;
      std::vector<Change> changes = {{static_cast<ParamID>(random.next() % 14), static_cast<int32>(random.next() % 256),
                                      random.unit()}};
      if (block % 50 == 0) changes.push_back({14, 255, (random.next() % 16) / 15.0});
      if (block % 70 == 0) changes.push_back({15, 0, (block / 70) % 2 ? 1.0 : 0.0});
      EXPECT_EQ(instance.process(channels, channels, 256, changes), kResultOk);
    }
    done = true;
  });
  qe::test::Lcg random(2);
  for (int round = 0; !done.load(); ++round) {
    const auto id = static_cast<ParamID>(random.next() % 16);
    instance.controller()->setParamNormalized(id, random.unit());
    EXPECT_GE(instance.controller()->getParamNormalized(id), 0.0);
    instance.text(id, random.unit());
    if (round % 100 == 0) {
      EXPECT_EQ(instance.state().size(), record.size());
      EXPECT_EQ(instance.setState(record), kResultOk);
    }
  }
  audio.join();
}

}  // namespace
}  // namespace qe::vst3test
