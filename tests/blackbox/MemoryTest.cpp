// What an effect of the built module costs in memory at 44.1 kHz, measured as the growth of
// the process's heap (mallinfo2) over many effects made through the entry point as a host
// makes them: with the editor never opened, and after each editor was opened offscreen and
// closed again. The editor's pictures are decoded once for the module and shared, so they
// must not show per effect. Not in sanitizer builds, whose allocators keep their own books.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BlackBox.h"

namespace {

constexpr int kEffects = 16;
constexpr double kLimitKiB = 120.0;

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

TEST(Memory, AnEffectWithItsEditorClosedTakesAtMost120KiB) {
  const auto module = bb::openModule();
  ASSERT_NE(module, nullptr);
  std::string error;
  // One effect first, its editor opened, drawn and closed: what the module and the system's
  // font renderer set up once is not counted against the others.
  auto first = host::Plugin::create(*module, error);
  ASSERT_NE(first, nullptr) << error;
  ASSERT_EQ(first->dispatch(vst2::effEditOpen), 1);
  first->dispatch(vst2::effEditIdle);
  first->dispatch(vst2::effEditClose);

  const std::size_t before = heapInUse();
  std::vector<std::unique_ptr<host::Plugin>> effects;
  for (int i = 0; i < kEffects; ++i) {
    effects.push_back(host::Plugin::create(*module, error));
    ASSERT_NE(effects.back(), nullptr) << error;
  }
  const double built = double(heapInUse() - before) / 1024.0 / kEffects;
  for (auto& effect : effects) {
    ASSERT_EQ(effect->dispatch(vst2::effEditOpen), 1);
    effect->dispatch(vst2::effEditIdle);
    effect->dispatch(vst2::effEditClose);
  }
  const double afterEditor = double(heapInUse() - before) / 1024.0 / kEffects;
  std::printf("per effect: %.1f KiB as built, %.1f KiB after its editor was open\n", built,
              afterEditor);
  EXPECT_LE(built, kLimitKiB);
  EXPECT_LE(afterEditor, kLimitKiB);
}

}  // namespace
