// The effect's editor: a 600 x 100 picture with eleven knobs and their value
// displays and four switch lights. Turning a knob or clicking a light
// automates its parameter; every parameter change, from anywhere, moves the
// controls at the next idle.
//
// Threads: open, close, idle, drawing and the listener run on the host's GUI
// thread. setParameter comes from whatever thread changed the parameter: it
// only stores the value in atomics, which the GUI thread applies to the
// controls at its next idle, so no GUI object is touched from another thread.
#pragma once

#include "guikit/Bitmap.h"
#include "guikit/Control.h"
#include "guikit/ParamDisplay.h"
#include "vst2/GuiEditor.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace editor {

constexpr int kParameterCount = 14;
constexpr int kInverseLightTag = -10;     // shows and writes parameter 10 as 1 - value
constexpr int kInverseLightEntry = 14;    // its place in the control table
constexpr int kSerialModIndex = 10;
constexpr int kSlowModIndex = 13;
constexpr int kSpeed1Index = 2;
constexpr int kSpeed2Index = 6;

enum ResourceId : int { kKnobStripId = 104, kBackgroundId = 107, kLightId = 109 };

// A value display that knows which parameter it shows.
class TaggedParamDisplay : public guikit::ParamDisplay {
 public:
  TaggedParamDisplay(const guikit::Rect& size, int index);
  ~TaggedParamDisplay() override;
};

// Fills a value display's text: the parameter's display text and label.
void displayTextCallback(float value, char* text, void* userData);

class EnsembleEditor : public vst2::GuiEditor, public guikit::ControlListener {
 public:
  explicit EnsembleEditor(vst2::AudioEffect* effect);
  ~EnsembleEditor() override;  // closes a window that is still open

  bool open(void* parentWindow) override;
  void close() override;
  void setParameter(VstInt32 index, float value) override;
  void valueChanged(guikit::DrawContext* context, guikit::Control* control) override;
  void displayText(VstInt32 index, char* text);

  // The control of a parameter (entry 14: the inverse light) and the value
  // displays, while the window is open; null otherwise.
  guikit::Control* control(int entry) const;
  guikit::ParamDisplay* display(int index) const;

 protected:
  void update() override;

 private:
  void build(void* parentWindow);
  void addKnobWithDisplay(const guikit::Rect& knobRect, int index, int displayOffset,
                          int displayWidth);
  void addLights();

  std::array<guikit::Control*, 15> controls{};
  std::array<TaggedParamDisplay*, kParameterCount> displays{};
  guikit::Bitmap* background = nullptr;
  guikit::Bitmap* knobStrip = nullptr;
  guikit::Bitmap* lightBitmap = nullptr;

  // Handed from any thread to the GUI thread.
  std::atomic<bool> windowOpen{false};
  std::array<std::atomic<float>, kParameterCount> pendingValues{};
  std::atomic<std::uint32_t> pendingMask{0};
};

}  // namespace editor
