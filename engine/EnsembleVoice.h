// One voice of the ensemble: two circular delay lines (line 1 left, line 2
// right) whose read points a triangle modulator moves one whole sample at a
// time, with linear interpolation between moves, and whose outputs feed back
// crosswise into each other's input.
//
// Threads: processFrame runs on the audio thread and owns the modulator state
// and the buffers. The setters and clear() may be called from any other
// thread while frames run: settings are single words read by the audio thread
// as they are needed; the requests that touch audio-owned state (a new speed
// restarting the step countdown, zeroing the buffers, restarting the
// modulators) are posted and carried out by the audio thread before its next
// frame (the block loop: before its next block), in the order that gives the
// same result as doing them at once. Replacing the buffers (adoptBuffers) must not overlap a frame.
// The kernel's plan of the voice (planFor, advance) is audio-owned too.
#pragma once

#include "engine/BankKernel.h"
#include "engine/Shared.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace engine {

// Sizes of one effect's delay lines, shared by its three voices. A sample-rate
// change replaces them while parameter changes on other threads read them
// (each field is one word; see Shared): a setting derived from old and new
// fields at once is made again by the change that stored them.
struct VoiceSizes {
  Shared<float> maxDelay{0.0f};         // largest base delay, samples (50 ms)
  Shared<float> maxDepth{0.0f};         // largest modulation depth, samples (50 ms)
  Shared<std::int32_t> bufferLength{0};  // samples in every delay buffer (100 ms)
  Shared<float> speedBase{0.0f};        // numerator of the step-length formula, samples

  static VoiceSizes forSampleRate(float sampleRate);
};

// Float to 32-bit integer by truncation toward zero, saturating instead of
// leaving the range undefined.
inline std::int32_t truncToInt32(double x) {
  if (!(x > -2147483648.0)) return std::isnan(x) ? 0 : std::numeric_limits<std::int32_t>::min();
  if (!(x < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(x);
}

// State of the peak generator, one for every voice of the module: 16 bits,
// 1000 when the module is loaded, never reset.
std::int32_t nextRandomState();
void resetRandomStateForTesting(std::int32_t state);

class EnsembleVoice {
 public:
  // The sizes must outlive the voice; buffers are allocated at their length.
  explicit EnsembleVoice(const VoiceSizes& sizes);
  ~EnsembleVoice();
  EnsembleVoice(const EnsembleVoice&) = delete;
  EnsembleVoice& operator=(const EnsembleVoice&) = delete;

  bool hasBuffers() const { return buffer1 != nullptr && buffer2 != nullptr; }
  // Takes two zeroed buffers of the sizes' current length (new[]-allocated) in
  // place of the old ones and resets both write positions.
  void adoptBuffers(float* newBuffer1, float* newBuffer2);
  // Allocates a zeroed buffer of `length` samples, or null.
  static float* allocateBuffer(std::int32_t length);
  static void freeBuffer(float* buffer);

  void clear(bool restart);

  // Settings; value ranges 0 ... 1 unless said otherwise.
  void setDelay1(float value) { settings1.delay.set(delayFor(sizes->maxDelay.get(), value)); }
  void setDelay2(float value) { settings2.delay.set(delayFor(sizes->maxDelay.get(), value)); }
  void setDepth1(float value) { settings1.depth.set(delayFor(sizes->maxDepth.get(), value)); }
  void setDepth2(float value) { settings2.depth.set(delayFor(sizes->maxDepth.get(), value)); }
  void setSpeed1(float speed) { setSpeed(settings1, speed, kSpeed1); }  // speed 0 ... 10
  void setSpeed2(float speed) { setSpeed(settings2, speed, kSpeed2); }
  void setFeedback1(float gain) { feedback1.set(gain); }
  void setFeedback2(float gain) { feedback2.set(gain); }
  void setRandomAmount(float amount) { randomAmount.set(amount); }

  // Carries out posted requests; beginRun, and so processFrame, does this itself.
  void applyPending() {
    if (pending.load(std::memory_order_relaxed) != 0) applyPendingSlow();
  }

  // Audio-owned state of one line.
  struct LineRun {
    std::int32_t writePos = 0;    // index the next frame writes
    std::int32_t readOffset = 1;  // samples behind writePos of the read point
    std::int32_t modOffset = 0;   // triangle offset, samples, >= 0
    std::int32_t peak = 1;        // turning point of the current rise, samples
    std::int32_t direction = 1;   // +1 rising, -1 falling
    std::int32_t stepLength = 1;  // frames per modulation step
    float stepReciprocal = 1.0f;  // 1 / stepLength
    std::int32_t countdown = 1;   // frames to the next step
  };
  // Everything a frame changes. The block loop copies it into a local for
  // the length of a block, so that it lives in registers, and back after.
  struct RunState {
    LineRun line1;
    LineRun line2;
    float antiDenormal = kAntiDenormal;  // sign alternates every frame
  };
  RunState beginRun() {
    applyPending();
    return run;
  }
  // The run state without carrying out posted requests, for frames in the
  // middle of a block; endRun puts it back.
  RunState runState() const { return run; }
  void endRun(const RunState& state) {
    run = state;
    plan.width = 0;
  }

  // One sample frame: in1 enters line 1, in2 line 2; out1 and out2 are the lines' outputs.
  void processFrame(float in1, float in2, float& out1, float& out2) {
    RunState state = beginRun();
    renderFrame(state, in1, in2, out1, out2);
    endRun(state);
  }

  // One frame on run state taken with beginRun.
  [[gnu::always_inline]] void renderFrame(RunState& state, float in1, float in2, float& out1,
                                         float& out2) const {
    LineRun& l1 = state.line1;
    LineRun& l2 = state.line2;
    const std::int32_t length = sizes->bufferLength.get();
    float* const b1 = buffer1;
    float* const b2 = buffer2;

    std::int32_t read1 = l1.writePos - l1.readOffset;
    if (read1 < 0) read1 += length;
    std::int32_t read2 = l2.writePos - l2.readOffset;
    if (read2 < 0) read2 += length;
    const std::int32_t next1 = wrapNeighbour(read1 - l1.direction, length);
    const std::int32_t next2 = wrapNeighbour(read2 - l2.direction, length);

    const float frac1 = static_cast<float>(l1.countdown) * l1.stepReciprocal;
    const float frac2 = static_cast<float>(l2.countdown) * l2.stepReciprocal;
    const float y1 = b1[next1] + (b1[read1] - b1[next1]) * frac1;
    const float y2 = b2[next2] + (b2[read2] - b2[next2]) * frac2;

    // What enters a line is always finite: a NaN or infinity at the input
    // would otherwise circulate for ever.
    b1[l1.writePos] = finiteOrZero((y2 * feedback1.get() + state.antiDenormal) + in1);
    if (++l1.writePos == length) l1.writePos = 0;
    b2[l2.writePos] = finiteOrZero((y1 * feedback2.get() + in2) - state.antiDenormal);
    if (++l2.writePos == length) l2.writePos = 0;

    --l1.countdown;
    --l2.countdown;
    state.antiDenormal = -state.antiDenormal;
    if (l1.countdown == 0) step(l1, settings1);
    out1 = y1;
    if (l2.countdown == 0) step(l2, settings2);
    out2 = y2;
  }

  // The kernel's view of this voice from the frame its run state is at, for
  // a run of at most `frames`: lowers `frames` to what this voice can give
  // before one of its lines steps or one of its indices reaches the end of
  // its buffer, and sets `closeRead` when a line reads a sample that fewer
  // than `width` frames before it wrote (so that the run must go one frame
  // at a time). The plan is made once and carried from run to run and from
  // block to block, advanced by the frames the kernel gives: only a step, a
  // wrap, a posted request, new buffers, scalar frames or another vector
  // width make it anew. The feedback gains are read again for every run.
  [[gnu::always_inline]] const VoiceRunView& planFor(std::int32_t width, std::int32_t& frames,
                                                    bool& closeRead) {
    if (plan.width != width) makePlan(width);
    plan.view.feedback1 = feedback1.get();
    plan.view.feedback2 = feedback2.get();
    if (plan.frames < frames) frames = plan.frames;
    closeRead = closeRead || plan.closeRead;
    return plan.view;
  }
  // The state after a run of `frames` that the kernel has processed: the
  // bookkeeping of that many scalar frames and, at the end of the plan, the
  // wrap and the steps due at the end of the last frame, line 1 before line 2.
  [[gnu::always_inline]] void advance(std::int32_t frames) {
    run.line1.writePos += frames;
    run.line2.writePos += frames;
    run.line1.countdown -= frames;
    run.line2.countdown -= frames;
    if (frames & 1) run.antiDenormal = -run.antiDenormal;
    plan.frames -= frames;
    if (plan.frames != 0) {
      plan.view.done += frames;
      plan.view.antiDenormal = run.antiDenormal;
      return;
    }
    const std::int32_t length = sizes->bufferLength.get();
    if (run.line1.writePos == length) run.line1.writePos = 0;
    if (run.line2.writePos == length) run.line2.writePos = 0;
    if (run.line1.countdown == 0) step(run.line1, settings1);
    if (run.line2.countdown == 0) step(run.line2, settings2);
    plan.width = 0;
  }

  // Read-only views of the audio-owned state, for tests and diagnostics.
  struct LineState {
    std::int32_t writePos, readOffset, modOffset, delay, depth, peak, direction, stepLength;
    float stepReciprocal;
    std::int32_t countdown;
  };
  LineState line1State() const { return stateOf(run.line1, settings1); }
  LineState line2State() const { return stateOf(run.line2, settings2); }
  float feedback1Value() const { return feedback1.get(); }
  float feedback2Value() const { return feedback2.get(); }
  float randomAmountValue() const { return randomAmount.get(); }
  float antiDenormalValue() const { return run.antiDenormal; }
  const float* line1Buffer() const { return buffer1; }
  const float* line2Buffer() const { return buffer2; }
  const VoiceSizes& voiceSizes() const { return *sizes; }

  // The constant kept alternating in the recirculating signal so that silent
  // lines never decay into subnormal numbers: the float nearest to 1e-24.
  static constexpr float kAntiDenormal = std::bit_cast<float>(0x179ABE15u);

 private:
  // Step length and its reciprocal travel together in one word.
  struct alignas(8) SpeedSetting {
    std::int32_t stepLength;
    float stepReciprocal;
  };

  // Settings of one line, written by the control threads.
  struct LineSettings {
    Shared<std::int32_t> delay{1};  // base delay, samples
    Shared<std::int32_t> depth{1};  // modulation depth, samples
    std::atomic<SpeedSetting> speed{SpeedSetting{1, 1.0f}};
    // Modulator start values taken when a restart is requested.
    Shared<std::int32_t> restartReadOffset{1}, restartModOffset{0}, restartPeak{1},
        restartCountdown{1};
  };

  enum Pending : std::uint32_t {
    kClearBuffers = 1u << 0,
    kRestart = 1u << 1,
    kSpeed1 = 1u << 2,      // take line 1's new step length
    kSpeed2 = 1u << 3,
    kCountdown1 = 1u << 4,  // line 1 steps at the end of the next frame
    kCountdown2 = 1u << 5,
  };

  static std::int32_t delayFor(float maximum, float value) {
    return truncToInt32((static_cast<double>(maximum) - 1.0) * static_cast<double>(value)) + 1;
  }
  static std::int32_t wrapNeighbour(std::int32_t index, std::int32_t length) {
    if (index < 0) return index + length;
    return index >= length ? 0 : index;
  }
  static float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }
  // Every read distance the line takes is kept within the buffer, 0 ... its
  // length, whatever settings a racing change has left behind.
  std::int32_t limitReadOffset(std::int32_t offset) const {
    const std::int32_t length = sizes->bufferLength.get();
    if (offset > length) return length;
    return offset < 0 ? 0 : offset;
  }
  // One line's part of planRun; true when the line reads too near its write point.
  [[gnu::always_inline]] static bool planLine(const LineRun& line, std::int32_t length,
                                             std::int32_t width, float* buffer,
                                             LineRunView& view, std::int32_t& frames) {
    const std::int32_t write = line.writePos;
    std::int32_t read = write - line.readOffset;
    if (read < 0) read += length;
    const std::int32_t next = wrapNeighbour(read - line.direction, length);
    view.read = buffer + read;
    view.next = buffer + next;
    view.write = buffer + write;
    view.countdown = line.countdown;
    view.stepReciprocal = line.stepReciprocal;
    // The run ends with the frame that steps, and before any index passes
    // the end of the buffer.
    const std::int32_t last = read > next ? read : next;
    std::int32_t most = length - (last > write ? last : write);
    if (line.countdown < most) most = line.countdown;
    if (most < frames) frames = most;
    // A slot read behind the write point must have been written by an
    // earlier vector; a slot at or ahead of it is read before this run
    // overwrites it.
    return (read < write && write - read < width) || (next < write && write - next < width);
  }
  static LineState stateOf(const LineRun& line, const LineSettings& settings);

  void makePlan(std::int32_t width) {
    const std::int32_t length = sizes->bufferLength.get();
    std::int32_t frames = std::numeric_limits<std::int32_t>::max();
    const bool close1 = planLine(run.line1, length, width, buffer1, plan.view.line1, frames);
    const bool close2 = planLine(run.line2, length, width, buffer2, plan.view.line2, frames);
    plan.view.antiDenormal = run.antiDenormal;
    plan.view.done = 0;
    plan.frames = frames;
    plan.closeRead = close1 || close2;
    plan.width = width;
  }

  void setSpeed(LineSettings& line, float speed, std::uint32_t which);
  void applyPendingSlow();

  // A modulation step of one line: the read point moves one sample along the
  // triangle; a turn at the bottom draws the next, randomly shortened, peak.
  [[gnu::always_inline]] void step(LineRun& line, const LineSettings& settings) const {
    line.countdown = line.stepLength;
    line.modOffset += line.direction;
    // Settings change under a running line only one word at a time; keeping
    // the distance within the buffer makes a half-seen change harmless.
    line.readOffset = limitReadOffset(settings.delay.get() + line.modOffset);
    if (line.direction == -1 && line.modOffset <= 0) {
      line.direction = 1;
      line.peak = drawPeak(settings.depth.get());
    } else if (line.direction == 1 && line.modOffset >= line.peak) {
      line.direction = -1;
    }
  }
  std::int32_t drawPeak(std::int32_t depth) const;

  // What the kernel runs from the frame `run` is at; width 0: none made yet,
  // or no longer valid.
  struct RunPlan {
    VoiceRunView view{};
    std::int32_t frames = 0;  // frames left to run before a step or a wrap
    std::int32_t width = 0;   // frames per vector it was made for
    bool closeRead = false;   // a line reads what fewer than `width` frames before it wrote
  };

  const VoiceSizes* sizes;
  float* buffer1 = nullptr;
  float* buffer2 = nullptr;
  RunState run;
  RunPlan plan;
  LineSettings settings1;
  LineSettings settings2;
  Shared<float> feedback1{0.0f};  // gain of line 2's output into line 1
  Shared<float> feedback2{0.0f};  // gain of line 1's output into line 2
  Shared<float> randomAmount{0.0f};  // 0 ... 1: how far a new peak may be shortened
  std::atomic<std::uint32_t> pending{0};
};

}  // namespace engine
