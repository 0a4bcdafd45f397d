// The effect's editor in the host's window: the view a controller's
// createView("editor") answers, 600 x 100 (or 900 x 150 or 1200 x 200 at the
// host's content scale or the user's choice) and not resizable by a drag. On Linux it
// embeds in the host's X11 window (X11EmbedWindowID) and is driven by the
// host's run loop, which its frame offers: the editor's X connection as a
// file descriptor and a timer, both served on the host's GUI thread; the
// plug-in starts no thread. On Windows it is a child of the host's HWND,
// with a window timer for its idle.
//
// A view can be attached, removed and attached again any number of times.
// The host may remove and release it from inside any call the view makes
// into the host (an edit reported while the editor handles an event): the
// window goes at once, and the view deletes itself when the outermost of its
// own calls returns.
#pragma once

#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "formats/vst3/Com.h"
#include "formats/vst3/View.h"
#include "guikit/InUse.h"

#include <array>
#include <memory>

namespace vst3 {

class EffectPlugin;

class EditorView final : public IPlugView,
                         public IPlugViewContentScaleSupport,
                         public IEventHandler,
                         public ITimerHandler {
 public:
  // A new view holding a reference on `plugin`, or null when the editor's
  // pictures cannot be had.
  static EditorView* create(EffectPlugin& plugin);
  EditorView(const EditorView&) = delete;
  EditorView& operator=(const EditorView&) = delete;

  tresult QV3_API queryInterface(const TUID interfaceId, void** obj) override;
  uint32 QV3_API addRef() override;
  uint32 QV3_API release() override;

  tresult QV3_API isPlatformTypeSupported(FIDString type) override;
  tresult QV3_API attached(void* parent, FIDString type) override;
  tresult QV3_API removed() override;
  tresult QV3_API onWheel(float distance) override;
  tresult QV3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) override;
  tresult QV3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) override;
  tresult QV3_API getSize(ViewRect* size) override;
  tresult QV3_API onSize(ViewRect* newSize) override;
  tresult QV3_API onFocus(TBool state) override;
  tresult QV3_API setFrame(IPlugFrame* frame) override;
  tresult QV3_API canResize() override;
  tresult QV3_API checkSizeConstraint(ViewRect* rect) override;

  // The host's scale: the editor's size from then on, unless the user chose one; while
  // attached the frame is asked to resize.
  tresult QV3_API setContentScaleFactor(ScaleFactor factor) override;

  void QV3_API onFDIsSet(FileDescriptor fd) override;
  void QV3_API onTimer() override;

  // The editor's idle: values changed meanwhile, window events, redraws.
  void idle();

 private:
  // What the editor asks of its host, answered by the plug-in; each call
  // into the host holds the view (see the class).
  class Bridge final : public editor::EditorHost {
   public:
    explicit Bridge(EditorView& view) : view_(view) {}
    float parameterValue(int index) override;
    void beginEdit(int index) override;
    void performEdit(int index, float normalised) override;
    void endEdit(int index) override;
    void displayText(int index, char* text) override;
    void idleHost() override {}
    bool resizeWindow(int width, int height) override;
    void hold() override { view_.use_.enter(); }
    void release() override { view_.leaveUse(); }

   private:
    EditorView& view_;
  };

  explicit EditorView(EffectPlugin& plugin);
  ~EditorView();
  void leaveUse();
  void detach();  // the host's run loop or the window timer let go, the window closed
  void forwardChanges();

  RefCount refs_;
  EffectPlugin& plugin_;
  Bridge bridge_{*this};
  std::unique_ptr<editor::EnsembleEditor> gui_;
  IPlugFrame* frame_ = nullptr;     // the host's; not counted, as hosts expect
  IRunLoop* runLoop_ = nullptr;     // counted, while attached
  void* timerWindow_ = nullptr;     // Windows: the window the idle timer runs on
  bool attached_ = false;
  guikit::InUse use_;               // the holds, and the last release once it came
  std::array<float, 14> forwarded_{};  // the values the editor was last given
  std::array<bool, 14> editing_{};     // a knob's drag under way (begin sent)
};

}  // namespace vst3
