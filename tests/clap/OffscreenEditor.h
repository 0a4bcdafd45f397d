// The editor drawn offscreen over an effect of the test's own process holding
// given values: the picture a window of the plug-in's editor must show.
#pragma once

#include "core/EnsembleEffect.h"
#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "tests/support/EditorSpots.h"

#include <cstdint>
#include <vector>

namespace claptest {

// Pixels as 0xRRGGBB, row by row.
using Pixels = std::vector<std::uint32_t>;

class OffscreenEditor : private editor::EditorHost {
 public:
  // values: normalised, in parameter order; the whole picture at `scale`. Empty when the
  // editor cannot be drawn.
  Pixels picture(const std::vector<float>& values, double scale = 1.0) {
    for (int index = 0; index < core::kNumParameters; ++index)
      effect_.setParameter(index, values[static_cast<std::size_t>(index)]);
    editor::EditorHost& host = *this;
    editor::EnsembleEditor view(host);
    view.setScale(scale);
    if (!view.open(nullptr) || !view.getFrame()) return {};
    const guikit::Frame::Image image = view.getFrame()->renderImage();
    Pixels pixels;
    for (const std::uint32_t pixel : image.pixels) pixels.push_back(pixel & 0xFFFFFFu);
    return pixels;
  }

 private:
  float parameterValue(int index) override { return effect_.getParameter(index); }
  void beginEdit(int) override {}
  void performEdit(int, float) override {}
  void endEdit(int) override {}
  void displayText(int index, char* text) override {
    effect_.getParameterDisplay(index, text);
    char label[16] = {};
    effect_.getParameterLabel(index, label);
    editor::appendLabel(text, label);
  }
  void idleHost() override {}
  core::EnsembleEffect effect_;
};

}  // namespace claptest
