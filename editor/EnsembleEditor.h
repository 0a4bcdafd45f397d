// The effect's editor: a 600 x 100 picture with eleven knobs and their value
// displays and four switch lights, in a GUI-kit frame inside the host's
// parent window. Turning a knob or clicking a light edits its parameter
// through the EditorHost; every parameter change, from anywhere, moves the
// controls at the next idle.
//
// Threads: open, close, idle, drawing and the control and frame callbacks run
// on the GUI thread. parameterChanged comes from whatever thread changed the
// parameter: it only stores the value in atomics, which the GUI thread applies
// to the controls at its next idle, so no GUI object is touched from another
// thread.
#pragma once

#include "core/ParameterTable.h"
#include "editor/EditorHost.h"
#include "guikit/Bitmap.h"
#include "guikit/Control.h"
#include "guikit/Frame.h"
#include "guikit/ParamDisplay.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace editor {

constexpr int kParameterCount = core::kNumParameters;
constexpr int kSerialModIndex = core::kSerialMod;
constexpr int kSlowModIndex = core::kSlowMod;
constexpr int kSpeed1Index = core::kSpeed1;
constexpr int kSpeed2Index = core::kSpeed2;
constexpr int kInverseLightTag = -kSerialModIndex;   // shows and writes SerialMod as 1 - value
constexpr int kInverseLightEntry = kParameterCount;  // its place in the control table

enum ResourceId : int { kKnobStripId = 104, kBackgroundId = 107, kLightId = 109 };

// A value display that knows which parameter it shows.
class TaggedParamDisplay : public guikit::ParamDisplay {
 public:
  TaggedParamDisplay(const guikit::Rect& size, int index);
  ~TaggedParamDisplay() override;
};

// Fills a value display's text: the parameter's display text and label.
void displayTextCallback(float value, char* text, void* userData);

class EnsembleEditor : public guikit::FrameOwner, public guikit::ControlListener {
 public:
  // Throws when the pictures cannot be had.
  explicit EnsembleEditor(EditorHost& host);
  ~EnsembleEditor() override;  // closes a window that is still open
  EnsembleEditor(const EnsembleEditor&) = delete;
  EnsembleEditor& operator=(const EnsembleEditor&) = delete;

  // parentWindow: the host's X11 window id or HWND; null for an offscreen
  // frame. A second open replaces the window. False when it cannot be built.
  bool open(void* parentWindow);
  void close();
  // Window events, the values changed meanwhile, and redraws of what is due.
  void idle();
  // From any thread: the control of `index` shows `value` from the next idle on.
  void parameterChanged(int index, float value);

  int width() const;
  int height() const;
  // The knobs' mode (circular or linear drags) for every editor of the module.
  static void setKnobMode(int mode);

  void valueChanged(guikit::DrawContext* context, guikit::Control* control) override;
  void displayText(int index, char* text);

  // guikit::FrameOwner
  void beginEdit(int tag) override;
  void endEdit(int tag) override;
  // Called by the kit after every pointer move of a drag: gives the host idle
  // time (at most every 50 ms) and redraws what is due, so that the value
  // displays follow the drag.
  void doIdleStuff() override;

  // The frame, the control of a parameter (entry 14: the inverse light) and
  // the value displays, while the window is open; null otherwise.
  guikit::Frame* getFrame() const { return frame.get(); }
  guikit::Control* control(int entry) const;
  guikit::ParamDisplay* display(int index) const;

 private:
  void build(void* parentWindow);
  void addKnobWithDisplay(const guikit::Rect& knobRect, int index, int displayOffset,
                          int displayWidth);
  void addLights();
  void update();  // applies the values parameterChanged handed over

  EditorHost& host;
  guikit::Rect size;  // the background picture's
  // The frame owns the controls and the pictures they draw: a frame closed
  // inside its own event handling may outlive this editor. The rest are the
  // frame's, borrowed while it is open.
  std::unique_ptr<guikit::Frame> frame;
  std::array<guikit::Control*, kParameterCount + 1> controls{};
  std::array<TaggedParamDisplay*, kParameterCount> displays{};
  guikit::Bitmap* knobStrip = nullptr;
  guikit::Bitmap* lightBitmap = nullptr;

  // Handed from any thread to the GUI thread.
  std::atomic<bool> updateFlag{false};
  std::atomic<bool> windowOpen{false};
  std::array<std::atomic<float>, kParameterCount> pendingValues{};
  std::atomic<std::uint32_t> pendingMask{0};

  bool inIdleStuff = false;
  std::chrono::steady_clock::time_point lastHostIdle{};
};

}  // namespace editor
