// The GUI editor base: an editor whose window is a GUI-kit frame inside the
// host's parent window. Answers the editor requests, pumps the frame's window
// events and redraws what is due at every host idle, and carries the kit's
// edit brackets and idle calls to the host.
//
// Threads: everything but postUpdate runs on the host's GUI thread (the one
// that sends effEditOpen, effEditIdle and effEditClose). postUpdate may be
// called from any thread.
#pragma once

#include "guikit/Frame.h"
#include "vst2/EditorBase.h"

#include <atomic>
#include <chrono>

namespace vst2 {

class GuiEditor : public EditorBase, public guikit::FrameOwner {
 public:
  explicit GuiEditor(AudioEffect* effect);
  ~GuiEditor() override;

  bool open(void* parentWindow) override;
  void idle() override;
  bool setKnobMode(VstInt32 mode) override;

  // Something changed: the next idle runs update().
  virtual void postUpdate() { updateFlag.store(true, std::memory_order_release); }
  // Hook run by idle on the GUI thread after postUpdate; does nothing here.
  virtual void update() {}

  // guikit::FrameOwner
  void beginEdit(int tag) override;
  void endEdit(int tag) override;
  // Called by the kit after every pointer move of a drag: gives the host idle
  // time (at most every 50 ms) and redraws what is due, so that the value
  // displays follow the drag.
  void doIdleStuff() override;

  guikit::Frame* getFrame() const { return frame; }

 protected:
  guikit::Frame* frame = nullptr;

 private:
  std::atomic<bool> updateFlag{false};
  bool inIdleStuff = false;
  std::chrono::steady_clock::time_point lastMasterIdle{};
};

}  // namespace vst2
