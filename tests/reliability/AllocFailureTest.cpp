// Out of memory at every allocation in turn: building an effect, changing its
// sample rate, and opening its editor offscreen. Each sweep makes the first,
// then the second, ... allocation fail until an attempt completes without
// reaching the failing one; that attempt's count is the number of
// allocation points. Leaks show in the live-block count of the replaced
// operator new (and, in an ASan build, in LeakSanitizer's report at exit).
#include "core/ParameterTable.h"
#include "tests/reliability/CountingAllocator.h"
#include "tests/reliability/EffectHarness.h"

#include "engine/EnsembleVoice.h"
#include "guikit/Bitmap.h"
#include "guikit/Frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

// Last: Xlib's macros would spoil the headers above.
#if !defined(_WIN32)
#include <filesystem>

#include "tests/support/X11TestHost.h"
#endif

namespace {

using rel::dispatch;

// Far above any real count: a sweep that gets here never finishes.
constexpr long kSweepLimit = 100000;

// One block of a fixed test signal, the same for every effect.
rel::Stereo testBlock(int block, std::size_t frames) {
  rel::Stereo in(frames);
  rel::Lcg noise(static_cast<std::uint64_t>(block) + 1);
  for (std::size_t i = 0; i < frames; ++i) {
    in.left[i] = 0.5f * noise.bipolar();
    in.right[i] = 0.5f * noise.bipolar();
  }
  return in;
}

// Processes one block; the peak generator is put into the same state for
// every effect, so that two effects in the same state give the same output
// even though they share the generator.
rel::Stereo runBlock(AEffect* effect, int block, std::size_t frames) {
  rel::Stereo in = testBlock(block, frames);
  rel::Stereo out(frames);
  engine::resetRandomStateForTesting(1000 + block);
  effect->processReplacing(effect, in.ptrs(), out.ptrs(), static_cast<VstInt32>(frames));
  return out;
}

std::array<std::string, core::kNumParameters> displays(AEffect* effect) {
  std::array<std::string, core::kNumParameters> texts;
  for (VstInt32 i = 0; i < core::kNumParameters; ++i) {
    char text[256] = {};
    dispatch(effect, vst2::effGetParamDisplay, i, 0, text);
    texts[static_cast<std::size_t>(i)] = text;
  }
  return texts;
}

// A program that uses every part of the voices: random peaks, both
// feedbacks, side by side, fast speeds.
void configure(AEffect* effect) {
  dispatch(effect, vst2::effSetProgram, 0, 5);
  const float values[] = {0.3f, 0.6f, 0.7f, 0.8f, 0.2f, 0.4f, 0.9f, 0.1f,
                            0.6f, 0.7f, 0.0f, 0.2f, 0.8f, 0.0f};
  static_assert(std::size(values) == core::kNumParameters);
  for (VstInt32 i = 0; i < core::kNumParameters; ++i) effect->setParameter(effect, i, values[i]);
}

struct Sweep {
  long injected = 0;  // failures made, one attempt each
  long points = -1;   // allocations of the attempt that completed
};

// One sweep over construction. `countLeaks` is off for the first sweep of the
// process, in which module-wide tables are built once and rightly stay.
Sweep sweepConstruction(bool countLeaks) {
  Sweep sweep;
  for (long failAt = 0; failAt < kSweepLimit; ++failAt) {
    const long liveBefore = rel::alloc::live();
    const long bitmapsBefore = guikit::Bitmap::liveCount();
    AEffect* effect = nullptr;
    bool failed = false;
    {
      rel::alloc::Armed armed(failAt);
      EXPECT_NO_THROW(effect = rel::createEffect()) << "allocation " << failAt;
      sweep.points = rel::alloc::counted();
      failed = armed.finish();
    }
    if (!failed) {
      sweep.injected = failAt;
      EXPECT_NE(effect, nullptr) << "no allocation failed, yet there is no effect";
      rel::closeEffect(effect);
      break;
    }
    EXPECT_EQ(effect, nullptr) << "allocation " << failAt << " failed, yet an effect came back";
    rel::closeEffect(effect);
    if (countLeaks) {
      EXPECT_EQ(rel::alloc::live(), liveBefore)
          << "blocks left behind after allocation " << failAt << " failed";
    }
    EXPECT_EQ(guikit::Bitmap::liveCount(), bitmapsBefore)
        << "bitmaps left behind after allocation " << failAt << " failed";
    if (::testing::Test::HasFailure()) break;
  }
  return sweep;
}

// The first test of the binary, so that its first sweep starts from a process
// in which no effect was ever built.
TEST(AllocationFailure, EveryFailingAllocationOfConstructionGivesNoEffectAndLeaksNothing) {
  const Sweep cold = sweepConstruction(false);
  ASSERT_FALSE(HasFailure());
  const Sweep warm = sweepConstruction(true);
  EXPECT_GT(warm.points, 0);
  std::printf("construction: %ld allocations failed in turn in a new process, %ld once the "
              "module's tables exist; %ld allocation points\n",
              cold.injected, warm.injected, warm.points);
  RecordProperty("construction_allocation_points", static_cast<int>(warm.points));
}

TEST(AllocationFailure, AFailedSampleRateChangeLeavesTheEffectAsItWas) {
  constexpr std::size_t kFrames = 1500;
  long points = -1;
  for (long failAt = 0; failAt < kSweepLimit; ++failAt) {
    AEffect* subject = rel::createEffect();
    AEffect* reference = rel::createEffect();
    ASSERT_NE(subject, nullptr);
    ASSERT_NE(reference, nullptr);
    for (AEffect* effect : {subject, reference}) {
      rel::startEffect(effect, 48000.0f, 512);
      configure(effect);
    }
    for (int block = 0; block < 4; ++block) {
      runBlock(subject, block, kFrames);
      runBlock(reference, block, kFrames);
    }

    const long liveBefore = rel::alloc::live();
    bool failed = false;
    {
      rel::alloc::Armed armed(failAt);
      EXPECT_NO_THROW(dispatch(subject, vst2::effSetSampleRate, 0, 0, nullptr, 96000.0f));
      points = rel::alloc::counted();
      failed = armed.finish();
    }
    if (!failed) {
      rel::closeEffect(subject);
      rel::closeEffect(reference);
      break;
    }
    EXPECT_EQ(rel::alloc::live(), liveBefore)
        << "blocks left behind after allocation " << failAt << " failed";

    // The effect goes on exactly as one that never saw the request.
    for (int block = 4; block < 24 && !HasFailure(); ++block) {
      const rel::Stereo got = runBlock(subject, block, kFrames);
      const rel::Stereo want = runBlock(reference, block, kFrames);
      ASSERT_EQ(0, std::memcmp(got.left.data(), want.left.data(), kFrames * sizeof(float)))
          << "left channel differs in block " << block << " after allocation " << failAt
          << " failed";
      ASSERT_EQ(0, std::memcmp(got.right.data(), want.right.data(), kFrames * sizeof(float)))
          << "right channel differs in block " << block << " after allocation " << failAt
          << " failed";
    }
    for (VstInt32 i = 0; i < core::kNumParameters; ++i)
      EXPECT_EQ(subject->getParameter(subject, i), reference->getParameter(reference, i));
    EXPECT_EQ(displays(subject), displays(reference));

    // And a later change that succeeds works as on the reference.
    dispatch(subject, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(reference, vst2::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    for (int block = 24; block < 28; ++block) {
      const rel::Stereo got = runBlock(subject, block, kFrames);
      const rel::Stereo want = runBlock(reference, block, kFrames);
      ASSERT_EQ(0, std::memcmp(got.left.data(), want.left.data(), kFrames * sizeof(float)));
      ASSERT_EQ(0, std::memcmp(got.right.data(), want.right.data(), kFrames * sizeof(float)));
    }
    rel::closeEffect(subject);
    rel::closeEffect(reference);
    if (HasFailure()) break;
  }
  EXPECT_GT(points, 0);
  std::printf("allocation points of a sample-rate change: %ld\n", points);
  RecordProperty("sample_rate_allocation_points", static_cast<int>(points));
}

// Opening the editor offscreen, idling and closing it: a failing allocation
// may leave the window unopened, but nothing may escape to the host, the
// effect must keep working, and closing must give everything back.
TEST(AllocationFailure, EveryFailingAllocationOfTheEditorLeavesAWorkingEffect) {
  constexpr std::size_t kFrames = 256;
  long points = -1;
  for (long failAt = 0; failAt < kSweepLimit; ++failAt) {
    AEffect* effect = rel::createEffect();
    ASSERT_NE(effect, nullptr);
    rel::startEffect(effect, 44100.0f, 512);
    const long liveBefore = rel::alloc::live();
    const long bitmapsBefore = guikit::Bitmap::liveCount();
    bool failed = false;
    {
      rel::alloc::Armed armed(failAt);
      EXPECT_NO_THROW(dispatch(effect, vst2::effEditOpen)) << "allocation " << failAt;
      effect->setParameter(effect, 0, 0.9f);
      EXPECT_NO_THROW(dispatch(effect, vst2::effEditIdle)) << "allocation " << failAt;
      EXPECT_NO_THROW(dispatch(effect, vst2::effEditClose)) << "allocation " << failAt;
      points = rel::alloc::counted();
      failed = armed.finish();
    }
    EXPECT_EQ(rel::alloc::live(), liveBefore)
        << "blocks left behind after allocation " << failAt << " failed";
    EXPECT_EQ(guikit::Bitmap::liveCount(), bitmapsBefore)
        << "bitmaps left behind after allocation " << failAt << " failed";
    const rel::Stereo out = runBlock(effect, 0, kFrames);
    EXPECT_TRUE(rel::allFinite(out.left) && rel::allFinite(out.right));
    // The editor opens again once memory is there.
    EXPECT_EQ(dispatch(effect, vst2::effEditOpen), 1);
    dispatch(effect, vst2::effEditIdle);
    dispatch(effect, vst2::effEditClose);
    rel::closeEffect(effect);
    if (!failed || HasFailure()) break;
  }
  EXPECT_GT(points, 0);
  std::printf("allocation points of editor open, idle and close: %ld\n", points);
  RecordProperty("editor_allocation_points", static_cast<int>(points));
}

#if !defined(_WIN32)
long openDescriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

class QuietOwner : public guikit::FrameOwner {
 public:
  void beginEdit(int) override {}
  void endEdit(int) override {}
  void doIdleStuff() override {}
};

// A frame given a host window on a real X server: whichever allocation fails
// while it builds its window, no display connection of its own stays open.
TEST(AllocationFailure, EveryFailingAllocationOfAFramesWindowLeavesNoDisplayConnection) {
  Display* host = qe::test::openDisplay(20);
  if (host == nullptr) GTEST_SKIP() << "no X display";
  const Window parent = qe::test::mapHostWindow(host, 0, 0, 600, 100, 0, false);
  QuietOwner owner;
  void* const parentWindow = reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent));
  long points = -1;
  for (long failAt = 0; failAt < kSweepLimit; ++failAt) {
    const long descriptorsBefore = openDescriptors();
    bool failed = false;
    bool opened = false;
    {
      rel::alloc::Armed armed(failAt);
      try {
        guikit::Frame frame(guikit::Rect{0, 0, 600, 100}, parentWindow, &owner);
        opened = frame.windowId() != 0;
      } catch (const std::bad_alloc&) {
      }
      points = rel::alloc::counted();
      failed = armed.finish();
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore)
        << "descriptors left open after allocation " << failAt << " failed";
    if (!failed) {
      EXPECT_TRUE(opened);
      break;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(points, 0);
  XDestroyWindow(host, parent);
  XCloseDisplay(host);
}
#endif

}  // namespace
