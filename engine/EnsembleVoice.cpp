/*
 * Does the work of a voice that lies outside the per-frame path: buffers, step lengths, restarts
 * and the draw of new peaks. Control threads store their values first and then set bits in
 * `pending`; applyPendingSlow takes the bits on the audio thread and copies the values into `run`.
 * Changing `run` or the buffers here also sets plan.width to 0, so that the next planFor builds
 * its plan anew.
 */
#include "engine/EnsembleVoice.h"

#include <algorithm>
#include <new>

namespace engine {
namespace {

// One generator for all voices of all effects in the module. Read and written
// only at bottom turns; relaxed, since instances may run on several audio
// threads and the sequence they share carries no ordering.
std::atomic<std::int32_t> randomState{1000};

static_assert(std::atomic<std::int32_t>::is_always_lock_free);

}  // namespace

// The mask keeps the state in 0 ... 65535, so the next product stays below 2^31. From 1000 the
// next state is 15625001 & 0xFFFF = 27433.
std::int32_t nextRandomState() {
  const std::int32_t state =
      (randomState.load(std::memory_order_relaxed) * 15625 + 1) & 0xFFFF;
  randomState.store(state, std::memory_order_relaxed);
  return state;
}

void resetRandomStateForTesting(std::int32_t state) {
  randomState.store(state, std::memory_order_relaxed);
}

// At 44100 Hz the delay and depth limits are 2205 each, the buffer 4410 samples and speedBase 441.
// The buffer holds the sum because a read point can lie a full delay plus a full depth behind the
// write point.
VoiceSizes VoiceSizes::forSampleRate(float sampleRate) {
  VoiceSizes sizes;
  sizes.maxDelay = sampleRate * 0.05f;
  sizes.maxDepth = sizes.maxDelay.get();
  sizes.bufferLength = truncToInt32(static_cast<double>(sizes.maxDelay.get()) +
                                    static_cast<double>(sizes.maxDepth.get()));
  sizes.speedBase = sampleRate * 0.01f;
  return sizes;
}

// Allocation may fail without an exception; hasBuffers() tells whether both lines can run.
EnsembleVoice::EnsembleVoice(const VoiceSizes& voiceSizes) : sizes(&voiceSizes) {
  static_assert(std::atomic<SpeedSetting>::is_always_lock_free);
  buffer1 = allocateBuffer(sizes->bufferLength.get());
  buffer2 = allocateBuffer(sizes->bufferLength.get());
}

EnsembleVoice::~EnsembleVoice() {
  freeBuffer(buffer1);
  freeBuffer(buffer2);
}

float* EnsembleVoice::allocateBuffer(std::int32_t length) {
  if (length <= 0) return nullptr;
  return new (std::nothrow) float[static_cast<std::size_t>(length)]();
}

void EnsembleVoice::freeBuffer(float* buffer) { delete[] buffer; }

// The voice owns both buffers from here on. `sizes` must already hold their length, since the read
// offsets are limited by it.
void EnsembleVoice::adoptBuffers(float* newBuffer1, float* newBuffer2) {
  freeBuffer(buffer1);
  freeBuffer(buffer2);
  buffer1 = newBuffer1;
  buffer2 = newBuffer2;
  run.line1.writePos = 0;
  run.line2.writePos = 0;
  // The plan points into the buffers just freed.
  plan.width = 0;
  // Shorter buffers: the distances taken for the old ones may not fit.
  run.line1.readOffset = limitReadOffset(run.line1.readOffset);
  run.line2.readOffset = limitReadOffset(run.line2.readOffset);
}

// With speedBase 441, speed 10 gives 44 frames per step and speed 0 about 4.41 million. The speed
// is stored before its bit is released, so the audio thread that sees the bit also sees the pair.
// The countdown bit makes the line step after the next frame instead of waiting out the old
// countdown.
void EnsembleVoice::setSpeed(LineSettings& line, float speed, std::uint32_t which) {
  // Step length from the speed in double precision; 0.0001 keeps speed 0 finite.
  const std::int32_t stepLength = truncToInt32(
      static_cast<double>(sizes->speedBase.get()) / (static_cast<double>(speed) + 0.0001));
  const float reciprocal = 1.0f / static_cast<float>(stepLength);
  line.speed.store(SpeedSetting{stepLength, reciprocal}, std::memory_order_relaxed);
  const std::uint32_t countdown = which == kSpeed1 ? kCountdown1 : kCountdown2;
  pending.fetch_or(which | countdown, std::memory_order_release);
}

void EnsembleVoice::clear(bool restart) {
  if (!restart) {
    pending.fetch_or(kClearBuffers, std::memory_order_release);
    return;
  }
  // Line 1 restarts at the bottom of its triangle, rising; line 2 at the top, falling.
  const SpeedSetting speed1 = settings1.speed.load(std::memory_order_relaxed);
  const SpeedSetting speed2 = settings2.speed.load(std::memory_order_relaxed);
  const std::int32_t depth1 = settings1.depth.get();
  const std::int32_t depth2 = settings2.depth.get();
  settings1.restartPeak.set(depth1);
  settings1.restartCountdown.set(speed1.stepLength);
  settings1.restartReadOffset.set(settings1.delay.get());
  settings1.restartModOffset.set(0);
  settings2.restartCountdown.set(speed2.stepLength);
  settings2.restartModOffset.set(depth2);
  settings2.restartPeak.set(depth2);
  settings2.restartReadOffset.set(settings2.delay.get() + depth2);
  // A restart sets the countdowns itself: a step restart asked for before it is void.
  std::uint32_t expected = pending.load(std::memory_order_relaxed);
  std::uint32_t desired;
  // Bits are set and cleared in one exchange, which fetch_or alone cannot do. The speed bits stay,
  // so a new step length is still taken.
  do {
    desired = (expected | kClearBuffers | kRestart) & ~(kCountdown1 | kCountdown2);
  } while (!pending.compare_exchange_weak(expected, desired, std::memory_order_release,
                                          std::memory_order_relaxed));
}

void EnsembleVoice::applyPendingSlow() {
  // Takes all requests at once; one posted after this waits for the next call.
  const std::uint32_t requests = pending.exchange(0, std::memory_order_acquire);
  plan.width = 0;
  if (requests & kClearBuffers) {
    const std::size_t length = static_cast<std::size_t>(std::max(sizes->bufferLength.get(), 0));
    if (buffer1) std::fill(buffer1, buffer1 + length, 0.0f);
    if (buffer2) std::fill(buffer2, buffer2 + length, 0.0f);
  }
  if (requests & kRestart) {
    run.line1.peak = settings1.restartPeak.get();
    run.line1.countdown = settings1.restartCountdown.get();
    run.line1.readOffset = limitReadOffset(settings1.restartReadOffset.get());
    run.line1.direction = 1;
    run.line1.modOffset = settings1.restartModOffset.get();
    run.line2.countdown = settings2.restartCountdown.get();
    run.line2.direction = -1;
    run.line2.modOffset = settings2.restartModOffset.get();
    run.line2.peak = settings2.restartPeak.get();
    run.line2.readOffset = limitReadOffset(settings2.restartReadOffset.get());
  }
  if (requests & kSpeed1) {
    const SpeedSetting speed = settings1.speed.load(std::memory_order_relaxed);
    run.line1.stepLength = speed.stepLength;
    run.line1.stepReciprocal = speed.stepReciprocal;
  }
  if (requests & kSpeed2) {
    const SpeedSetting speed = settings2.speed.load(std::memory_order_relaxed);
    run.line2.stepLength = speed.stepLength;
    run.line2.stepReciprocal = speed.stepReciprocal;
  }
  // Comes after the restart: clear() strips older countdown bits, so one found beside kRestart was
  // posted later and must override the restart's countdown.
  if (requests & kCountdown1) run.line1.countdown = 1;
  if (requests & kCountdown2) run.line2.countdown = 1;
}

// Shortens the depth by less than 90 percent for amounts up to 1. Depth 100, amount 1 and state
// 32768 give a factor of 0.55 and a peak of 55. Amount 0 returns the full depth but still advances
// the shared generator.
std::int32_t EnsembleVoice::drawPeak(std::int32_t depth) const {
  const std::int32_t state = nextRandomState();
  const float shortening =
      static_cast<float>(state) * (1.0f / 65536.0f) * randomAmount.get() * 0.9f;
  const float factor = 1.0f - shortening;
  return truncToInt32(static_cast<double>(static_cast<float>(depth)) *
                      static_cast<double>(factor));
}

// Delay and depth are the current settings; the read offset may still reflect earlier ones until
// the line's next step.
EnsembleVoice::LineState EnsembleVoice::stateOf(const LineRun& line, const LineSettings& settings) {
  return LineState{line.writePos,  line.readOffset, line.modOffset,  settings.delay.get(),
                   settings.depth.get(), line.peak, line.direction,  line.stepLength,
                   line.stepReciprocal, line.countdown};
}

}  // namespace engine
