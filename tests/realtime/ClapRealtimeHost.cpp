// The realtime test host for the CLAP plug-in: loads the .clap module as a host
// does, activates the plug-in at several rates on its main thread and runs a
// long and varied session on an audio thread of its own, counting every
// allocation, release, lock, wait and system call the plug-in makes inside
// the audio thread's calls: start_processing, process (with parameter events
// at every place in a block, gestures among them), params.flush, reset and
// stop_processing. Blocks of 1 to 4096 frames, in place and apart.
//
//   realtime_clap_host MODULE.clap
//
// Exit 0 when no violation was seen.
#include "formats/clap/ClapAbi.h"
#include "host/PluginHost.h"
#include "tests/realtime/Interpose.h"
#include "tests/support/Lcg.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Marks the calling thread for as long as the object lives, so a bare block around a plug-in call
// limits the count to that call. The destructor clears the mark instead of restoring an earlier
// one, so these objects must not be nested.
class Marked {
 public:
  // The pointer is kept, not the text, and may be reported after the session; pass a string
  // literal.
  explicit Marked(const char* entry) { rtMarkAudio(entry); }
  ~Marked() { rtMarkAudio(nullptr); }
  Marked(const Marked&) = delete;
  Marked& operator=(const Marked&) = delete;
};

// A host that offers nothing and allocates nothing.
const void* noExtension(const clap_host*, const char*) { return nullptr; }
void nothing(const clap_host*) {}
// The last three entries are the restart, process and callback requests. They do nothing, so a
// plug-in that asks for a main-thread callback gets none here.
const clap_host kHost = {CLAP_VERSION_DECLARED, nullptr, "realtime host", "Quorvane", "", "1",
                         noExtension,           nothing, nothing,          nothing};

// A fixed list of events, filled before each call: no allocation while it is read.
struct EventList {
  // The order array has twice this room because a value change can bring a gesture with it. The
  // session uses at most 8 changes, so 16 entries.
  static constexpr std::uint32_t kRoom = 64;
  clap_event_param_value values[kRoom];
  clap_event_param_gesture gestures[kRoom];
  const clap_event_header* order[2 * kRoom];
  std::uint32_t count = 0;
  // The list's context is this object's own address, so an EventList must stay where it was built:
  // a copy would still read the first one's events.
  clap_input_events list{this, [](const clap_input_events* events) {
                           return static_cast<const EventList*>(events->ctx)->count;
                         },
                         [](const clap_input_events* events, std::uint32_t index) {
                           const auto* self = static_cast<const EventList*>(events->ctx);
                           return index < self->count ? self->order[index] : nullptr;
                         }};
};

// An output list that takes every event without allocating.
struct OutputList {
  long pushed = 0;
  clap_output_events list{this, [](const clap_output_events* events, const clap_event_header*) {
                            ++static_cast<OutputList*>(events->ctx)->pushed;
                            return true;
                          }};
};

// Written by the audio thread and read by main after the join, so plain fields are enough.
struct Totals {
  long blocks = 0;
  long events = 0;
  long flushes = 0;
  long resets = 0;
  double audioSeconds = 0.0;
};

constexpr std::uint32_t kMaxBlock = 4096;
constexpr std::uint32_t kBlockSizes[] = {1, 2, 3, 7, 16, 31, 64, 100, 128, 255, 256, 500,
                                         512, 1000, 1024, 2048, 3000, 4095, 4096};

// A parameter's place in the list of ranges is also used as its id, which needs ids that run from
// 0 in get_info order.
struct Range {
  double minimum, maximum;
  bool stepped;
};

// Runs on the audio thread while the plug-in is active. Buffers are made before the first mark,
// and noise and events are prepared between marks, so the host's own work is not counted.
void audioSession(const clap_plugin* plugin, const clap_plugin_params* params,
                  const std::vector<Range>& ranges, double rate, std::uint64_t seed,
                  Totals& totals) {
  qe::test::Lcg random = qe::test::Lcg::spread(seed);
  std::vector<float> inLeft(kMaxBlock), inRight(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock);
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  auto events = std::make_unique<EventList>();
  OutputList out;
  // Two channels of 32-bit samples: the 64-bit pointer is null, and latency and constant mask are
  // 0.
  clap_audio_buffer input{inputs, nullptr, 2, 0, 0};
  clap_audio_buffer output{outputs, nullptr, 2, 0, 0};
  clap_process call{};
  call.steady_time = 0;
  call.audio_inputs = &input;
  call.audio_outputs = &output;
  call.audio_inputs_count = 1;
  call.audio_outputs_count = 1;
  call.in_events = &events->list;
  call.out_events = &out.list;

  {
    const Marked marked("start_processing");
    plugin->start_processing(plugin);
  }
  constexpr double kSecondsPerRate = 120.0;
  double frames = 0.0;
  // Tested before each block, so a session may run past its 120 s by up to 4095 frames.
  while (frames < kSecondsPerRate * rate) {
    // One block in four gets a free size from 1 to 4096. Otherwise pick / 4 chooses from the
    // table, leaving out the remainder that chose the branch: pick 10 has remainder 2, 10 / 4 is
    // 2, and entry 2 is 3 frames.
    const std::uint32_t pick = random.next();
    const std::uint32_t size = pick % 4 == 0 ? 1 + random.next() % kMaxBlock
                                             : kBlockSizes[pick / 4 % std::size(kBlockSizes)];
    for (std::uint32_t i = 0; i < size; ++i) {
      inLeft[i] = 2.0f * random.unit() - 1.0f;
      inRight[i] = 2.0f * random.unit() - 1.0f;
    }
    // Up to eight value changes at sorted places in the block, some inside gestures.
    std::uint32_t times[8];
    // 0 to 8 changes, which is what times can hold.
    const std::uint32_t changes = random.next() % 9;
    for (std::uint32_t c = 0; c < changes; ++c) times[c] = random.next() % size;
    // CLAP wants the events of a block in time order.
    std::sort(times, times + changes);
    events->count = 0;
    for (std::uint32_t c = 0; c < changes; ++c) {
      const auto id = static_cast<clap_id>(random.next() % ranges.size());
      const Range& range = ranges[id];
      // Linear in the range: from -100 to 100, a draw of 0.7 gives 40. A stepped parameter gets
      // one of its two ends instead.
      double value = range.minimum + (range.maximum - range.minimum) * random.unit();
      if (range.stepped) value = (random.next() & 1) ? range.maximum : range.minimum;
      clap_event_param_value& change = events->values[c];
      // Clearing also leaves the cookie null, so the plug-in has to find the parameter by its id.
      change = {};
      change.header = {sizeof(change), times[c], CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
      change.param_id = id;
      // In CLAP -1 matches any note, port, channel and key, so the change is for the parameter as
      // a whole.
      change.note_id = -1;
      change.port_index = change.channel = change.key = -1;
      change.value = value;
      if (random.next() % 4 == 0) {
        clap_event_param_gesture& gesture = events->gestures[c];
        gesture = {};
        gesture.header = {sizeof(gesture), times[c], CLAP_CORE_EVENT_SPACE_ID,
                          CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
        gesture.param_id = id;
        // Put in before the value change, so that at the same frame the gesture is read first.
        events->order[events->count++] = &gesture.header;
      }
      events->order[events->count++] = &change.header;
    }
    totals.events += events->count;
    call.frames_count = size;
    // In place, the output uses the input's own channel pointers. The noise is written anew for
    // each block, so the overwritten input does no harm.
    output.data32 = random.next() % 3 == 0 ? inputs : outputs;  // in place now and then
    {
      const Marked marked("process");
      plugin->process(plugin, &call);
    }
    call.steady_time += size;
    // The flush gets the list of the block just processed, so the same changes arrive a second
    // time. It runs on this thread because CLAP forbids a flush at the same time as process.
    if (random.next() % 100 == 0) {
      const Marked marked("params.flush");
      params->flush(plugin, &events->list, &out.list);
      ++totals.flushes;
    }
    if (random.next() % 300 == 0) {
      const Marked marked("reset");
      plugin->reset(plugin);
      ++totals.resets;
    }
    frames += size;
    ++totals.blocks;
  }
  {
    const Marked marked("stop_processing");
    plugin->stop_processing(plugin);
  }
  totals.audioSeconds += frames / rate;
}

}  // namespace

// Returns 2 when the module or plug-in cannot be set up, and 1 when an activation fails, the
// session lacks a flush or a reset, or a violation was counted.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: realtime_clap_host MODULE.clap\n");
    return 2;
  }
  std::string why;
  std::unique_ptr<host::Module> module = host::Module::open(argv[1], why, "clap_entry");
  if (!module) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
  }
  const auto* entry = static_cast<const clap_plugin_entry*>(module->symbol("clap_entry"));
  // CLAP requires init to succeed before a factory is asked for.
  if (!entry || !entry->init(argv[1])) {
    std::fprintf(stderr, "clap_entry is missing or its init failed\n");
    return 2;
  }
  const auto* factory =
      static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  const clap_plugin* plugin =
      factory ? factory->create_plugin(factory, &kHost, factory->get_plugin_descriptor(factory, 0)->id)
              : nullptr;
  if (!plugin || !plugin->init(plugin)) {
    std::fprintf(stderr, "the module made no plug-in\n");
    return 2;
  }
  const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  // Read here because get_info belongs to the main thread; the audio thread gets the finished
  // list.
  std::vector<Range> ranges;
  for (std::uint32_t i = 0; i < params->count(plugin); ++i) {
    clap_param_info info;
    params->get_info(plugin, i, &info);
    ranges.push_back({info.min_value, info.max_value, (info.flags & CLAP_PARAM_IS_STEPPED) != 0});
  }

  Totals totals;
  std::uint64_t seed = 1;
  // CLAP fixes the rate while a plug-in is active, so each rate needs its own activation. The
  // block limits given here, 1 and kMaxBlock, bound the sizes the session may use.
  for (double rate : {44100.0, 48000.0, 96000.0, 22050.0}) {
    if (!plugin->activate(plugin, rate, 1, kMaxBlock)) {
      std::fprintf(stderr, "activation at %.0f Hz failed\n", rate);
      return 1;
    }
    std::thread audio(audioSession, plugin, params, std::cref(ranges), rate, seed++, std::ref(totals));
    // Joining before deactivate keeps the two threads from calling the plug-in at once, and makes
    // the totals ready to read.
    audio.join();
    plugin->deactivate(plugin);
  }
  // The plug-in goes before the entry's deinit, while its module is still loaded.
  plugin->destroy(plugin);
  entry->deinit();

  std::printf("realtime: %.0f s of audio in %ld blocks, %ld events, %ld flushes, %ld resets\n",
              totals.audioSeconds, totals.blocks, totals.events, totals.flushes, totals.resets);
  // Without this a run that never flushed or never reset could pass with no violations.
  if (totals.flushes == 0 || totals.resets == 0) {
    std::fprintf(stderr, "the session did not cover what it should\n");
    return 1;
  }
  return rtReportViolations("audio-thread calls").total() > 0 ? 1 : 0;
}
