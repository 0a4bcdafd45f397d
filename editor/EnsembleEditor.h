// The effect's editor: a 600 x 100 picture with eleven knobs and their value
// displays and four switch lights, in a GUI-kit frame inside the host's
// parent window. Turning a knob or clicking a light edits its parameter
// through the EditorHost; every parameter change, from anywhere, moves the
// controls at the next idle.
//
// Sizes: 100 %, 150 % and 200 %, each drawn from pictures of its own. The
// size at open is the user's choice when there is one (the menu of a right
// click on the background, remembered in ScalePreference), else the host's
// (setHostScale, for formats that let the host say), else what the window
// system says (the monitor's DPI, Xft.dpi or GDK_SCALE). An offscreen editor
// (no parent window) is at 100 % unless told otherwise with setScale.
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
#include <vector>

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

  // The size in device pixels at the present scale.
  int width() const;
  int height() const;
  double scale() const { return scale_; }
  // Draws at `scale` (snapped to 1, 1.5 or 2) from now on, the window too
  // when open; the host is asked to resize its window to the new size. For
  // tests and tools that want one size; nothing is remembered.
  void setScale(double scale);
  // The scale the host asks for (VST 3's content scale, CLAP's set_scale,
  // LV2's ui:scaleFactor), before or while the window is open. Applies unless
  // the user has chosen a size.
  void setHostScale(double scale);
  // The user's choice of a size in percent (100, 150 or 200): remembered for
  // the user and applied at once.
  void chooseScale(int percent);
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
  // A right click on the background offers the three sizes.
  void backgroundPressed(guikit::Point where, unsigned buttons) override;
  // The window moved to a monitor of another DPI.
  void platformScaleChanged(double scale) override;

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
  // The scale an open in `parentWindow` takes, in the order told above.
  double scaleForOpen(void* parentWindow);
  // Keeps the pictures for `scale` (see keptPictures).
  void keepPictures(double scale);
  // Takes `scale` and, when the size changed while the window is open,
  // resizes the frame and asks the host for a window of the new size.
  void applyScale(double scale);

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
  // The decoded pictures of the background, the knob strip and the light, at 100 % and at
  // each scale opened, kept for as long as the editor lives: they are the module's, shared
  // by every editor, so an open decodes nothing that another editor already holds.
  std::vector<guikit::SharedPicture> keptPictures;

  // Handed from any thread to the GUI thread.
  std::atomic<bool> updateFlag{false};
  std::atomic<bool> windowOpen{false};
  std::array<std::atomic<float>, kParameterCount> pendingValues{};
  std::atomic<std::uint32_t> pendingMask{0};

  double scale_ = 1.0;        // the frame's, or the last one's
  double hostScale_ = 0.0;    // 0: the host has not said
  int userPercent_ = 0;       // the user's choice, 0: none (read at each open)
  bool inIdleStuff = false;
  std::chrono::steady_clock::time_point lastHostIdle{};
};

}  // namespace editor
