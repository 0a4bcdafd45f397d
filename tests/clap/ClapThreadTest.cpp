// The CLAP plug-in on two threads at once, as hosts drive it: the audio thread
// processes blocks with parameter events while the main thread reads values
// and texts, saves and loads the state and asks for the tail. Meant for the
// ThreadSanitizer build; in the others it checks that nothing breaks.
#include "tests/clap/ClapFixture.h"
#include "tests/support/Lcg.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace claptest {
namespace {

using Threads = ClapFixture;

TEST_F(Threads, MainThreadCallsWhileTheAudioThreadProcesses) {
  Instance& plugin = make();
  ASSERT_TRUE(plugin.activate(48000.0, 1, 512));
  const auto* tail = plugin.extension<clap_plugin_tail>(CLAP_EXT_TAIL);
  const std::vector<std::uint8_t> record = plugin.save();
  std::atomic<bool> done{false};

  std::thread audio([&] {
    host.setAudioThread(std::this_thread::get_id());
    plugin.startProcessing();
    qe::test::Lcg random(7);
    host::StereoBuffer buffer(512);
    InputEvents events;
    for (int block = 0; block < 2000; ++block) {
      for (int c = 0; c < 2; ++c)
        for (float& sample : buffer.channel(c)) sample = random.unit() - 0.5f;
      events.clear();
      events.addValue(random.next() % 14, random.unit(), random.next() % 256);
      events.addValue(0, 50.0 * random.unit(), 256 + random.next() % 256);
      plugin.process(buffer.channels(), buffer.channels(), 512, &events);
    }
    plugin.stopProcessing();
    done = true;
  });

  long rounds = 0;
  while (!done) {
    for (clap_id id = 0; id < 14; ++id) {
      const double value = plugin.value(id);
      EXPECT_FALSE(std::isnan(value));
      EXPECT_NE(plugin.text(id, value), "(refused)");
    }
    EXPECT_EQ(plugin.save().size(), record.size());
    EXPECT_TRUE(plugin.load(record));
    EXPECT_GT(tail->get(plugin.plugin()), 0u);
    ++rounds;
  }
  audio.join();
  EXPECT_GT(rounds, 0);
  EXPECT_EQ(host.wrongThreadCalls.load(), 0);
}

}  // namespace
}  // namespace claptest
