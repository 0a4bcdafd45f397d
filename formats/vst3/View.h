// The VST 3 binary interface: the editor's view (IPlugView) inside the host's
// window, the host's frame around it (IPlugFrame) and, on Linux, the host's
// run loop that the frame offers, which calls the view back for its file
// descriptors and timers on the GUI thread.
#pragma once

#include "formats/vst3/Base.h"

namespace vst3 {

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
};

// Window types that attached() receives.
constexpr const char* kPlatformTypeHWND = "HWND";
constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  virtual tresult QV3_API isPlatformTypeSupported(FIDString type) = 0;
  virtual tresult QV3_API attached(void* parent, FIDString type) = 0;
  virtual tresult QV3_API removed() = 0;
  virtual tresult QV3_API onWheel(float distance) = 0;
  virtual tresult QV3_API onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult QV3_API onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult QV3_API getSize(ViewRect* size) = 0;
  virtual tresult QV3_API onSize(ViewRect* newSize) = 0;
  virtual tresult QV3_API onFocus(TBool state) = 0;
  virtual tresult QV3_API setFrame(IPlugFrame* frame) = 0;
  virtual tresult QV3_API canResize() = 0;
  virtual tresult QV3_API checkSizeConstraint(ViewRect* rect) = 0;
  static constexpr Uid iid = makeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);

 protected:
  ~IPlugView() = default;
};

// Offered by a view: the host's scale for the view's content, before or after the view
// is attached and whenever it changes. A view that takes it (kResultTrue) scales its size
// and asks the frame to resize (IPlugFrame::resizeView).
class IPlugViewContentScaleSupport : public FUnknown {
 public:
  using ScaleFactor = float;
  virtual tresult QV3_API setContentScaleFactor(ScaleFactor factor) = 0;
  static constexpr Uid iid = makeUid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);

 protected:
  ~IPlugViewContentScaleSupport() = default;
};

class IPlugFrame : public FUnknown {
 public:
  virtual tresult QV3_API resizeView(IPlugView* view, ViewRect* newSize) = 0;
  static constexpr Uid iid = makeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);

 protected:
  ~IPlugFrame() = default;
};

// Linux only in practice, declared everywhere so that the declarations test
// checks them on both platforms.
using FileDescriptor = int;
using TimerInterval = uint64;  // milliseconds

class IEventHandler : public FUnknown {
 public:
  virtual void QV3_API onFDIsSet(FileDescriptor fd) = 0;
  static constexpr Uid iid = makeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);

 protected:
  ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown {
 public:
  virtual void QV3_API onTimer() = 0;
  static constexpr Uid iid = makeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

 protected:
  ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown {
 public:
  virtual tresult QV3_API registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult QV3_API unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult QV3_API registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult QV3_API unregisterTimer(ITimerHandler* handler) = 0;
  static constexpr Uid iid = makeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);

 protected:
  ~IRunLoop() = default;
};

}  // namespace vst3
