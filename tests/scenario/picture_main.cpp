// The editor drawn offscreen for a few fixed settings, by the effect linked in (cairo on
// Linux, GDI on Windows). Built for both platforms:
//   quorvane_picture --write <pictures.raw>     writes every picture, 0xRRGGBB words
//   quorvane_picture --compare <pictures.raw>   draws them again and compares
// The comparison takes every pixel outside the value displays' text: the background,
// knobs, lights and the displays' outlines must be the same on both platforms, while
// the text inside the displays comes from each system's own font renderer. Inside the
// displays it asks only that both pictures show text there.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "editor/Layout.h"
#include "guikit/Frame.h"
#include "formats/vst2/Vst2Editor.h"

namespace {

constexpr int kWidth = 600;
constexpr int kHeight = 100;
constexpr std::uint32_t kDisplayBack = 0x095C51;  // the displays' fill colour

using Pixels = std::vector<std::uint32_t>;

// Program 0, then everything at 0, at 1, and a mix with the inverse light on.
const std::vector<std::vector<float>> kSettings = {
    {},
    std::vector<float>(14, 0.0f),
    std::vector<float>(14, 1.0f),
    {0.9f, 0.03f, 0.5f, 0.2f, 0.61f, 0.02f, 0.77f, 0.95f, 0.33f, 0.66f, 0.0f, 0.5f, 0.12f, 0.0f},
};

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

Pixels draw(const std::vector<float>& values) {
  AEffect* record = vst2::createEffectInstance(quietHost);
  if (record == nullptr) return {};
  for (std::size_t index = 0; index < values.size(); ++index)
    record->setParameter(record, static_cast<VstInt32>(index), values[index]);
  record->dispatcher(record, vst2::effEditOpen, 0, 0, nullptr, 0.0f);
  auto* gui = dynamic_cast<vst2::Vst2Editor*>(vst2::AudioEffect::fromAeffect(record)->getEditor());
  Pixels pixels;
  if (gui != nullptr && gui->getFrame() != nullptr) {
    const guikit::Frame::Image image = gui->getFrame()->renderImage();
    if (image.width == kWidth && image.height == kHeight)
      for (std::uint32_t pixel : image.pixels) pixels.push_back(pixel & 0xFFFFFFu);
  }
  record->dispatcher(record, vst2::effClose, 0, 0, nullptr, 0.0f);
  return pixels;
}

// The insides of the value displays, where their text goes.
std::vector<guikit::Rect> textAreas() {
  std::vector<guikit::Rect> areas;
  for (const editor::KnobPlacement& knob : editor::kKnobs) {
    const int left = knob.knob.left + knob.displayOffset;
    const int top = knob.knob.top + editor::kKnobImageHeight;
    areas.push_back({left + 1, top + 1, left + knob.displayWidth - 1, top + editor::kDisplayHeight - 1});
  }
  return areas;
}

bool inside(const std::vector<guikit::Rect>& areas, int x, int y) {
  for (const guikit::Rect& area : areas)
    if (area.contains(guikit::Point{x, y})) return true;
  return false;
}

int compare(const Pixels& expected, const Pixels& drawn, std::size_t picture) {
  const std::vector<guikit::Rect> areas = textAreas();
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const std::size_t at = std::size_t(y) * kWidth + std::size_t(x);
      if (inside(areas, x, y) || expected[at] == drawn[at]) continue;
      if (differing++ == 0)
        std::fprintf(stderr, "picture %zu: first difference at %d, %d: %06X here, %06X there\n",
                     picture, x, y, unsigned(drawn[at]), unsigned(expected[at]));
    }
  }
  for (const guikit::Rect& area : areas) {
    int textHere = 0, textThere = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) {
        const std::size_t at = std::size_t(y) * kWidth + std::size_t(x);
        textHere += drawn[at] != kDisplayBack;
        textThere += expected[at] != kDisplayBack;
      }
    if (textHere == 0 || textThere == 0) {
      std::fprintf(stderr, "picture %zu: no text in the display at %d, %d\n", picture, area.left,
                   area.top);
      ++differing;
    }
  }
  return differing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--compare") != 0)) {
    std::fprintf(stderr, "usage: %s --write|--compare <pictures.raw>\n", argv[0]);
    return 2;
  }
  const bool writing = std::strcmp(argv[1], "--write") == 0;
  std::FILE* file = std::fopen(argv[2], writing ? "wb" : "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 1;
  }
  int failures = 0;
  for (std::size_t picture = 0; picture < kSettings.size(); ++picture) {
    const Pixels drawn = draw(kSettings[picture]);
    if (drawn.size() != std::size_t(kWidth) * kHeight) {
      std::fprintf(stderr, "picture %zu: the editor could not be drawn\n", picture);
      return 1;
    }
    if (writing) {
      if (std::fwrite(drawn.data(), sizeof drawn[0], drawn.size(), file) != drawn.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
      }
      continue;
    }
    Pixels expected(drawn.size());
    if (std::fread(expected.data(), sizeof expected[0], expected.size(), file) != expected.size()) {
      std::fprintf(stderr, "%s holds fewer pictures than expected\n", argv[2]);
      return 1;
    }
    failures += compare(expected, drawn, picture);
  }
  if (std::fclose(file) != 0 && writing) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  if (failures != 0) {
    std::fprintf(stderr, "%d pixels differ outside the displays' text\n", failures);
    return 1;
  }
  if (!writing) std::printf("%zu pictures the same outside the displays' text\n", kSettings.size());
  return 0;
}
