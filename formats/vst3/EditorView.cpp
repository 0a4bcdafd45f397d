/*
 * Places the effect's editor in a window supplied by the host and keeps its controls and the
 * plug-in's values in step. attached opens the editor and ties idle to a window timer or to the
 * host's run loop; idle then passes changed values to the controls and lets the editor work. Edits
 * travel the other way through Bridge, which notes them in forwarded_ so that they do not come
 * back as changes. The run loop is looked up only in attached, so setFrame has to come first.
 * Holds in use_ put off deletion while the view's own calls are running.
 */
#include "formats/vst3/EditorView.h"

#include "core/ParameterTable.h"
#include "formats/vst3/EffectPlugin.h"
#include "guikit/Frame.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vst3 {
namespace {

#if defined(_WIN32)
constexpr const char* kOwnPlatform = kPlatformTypeHWND;
constexpr UINT kIdleMilliseconds = 40;

// The idle timer's id is the view.
void CALLBACK idleTimer(HWND, UINT, UINT_PTR id, DWORD) { reinterpret_cast<EditorView*>(id)->idle(); }
#else
constexpr const char* kOwnPlatform = kPlatformTypeX11EmbedWindowID;
#endif
constexpr TimerInterval kIdleInterval = 40;  // milliseconds: the GUI kit's knobs move smoothly

}  // namespace

// Exceptions must not reach the host through the interface, so a failed construction becomes null
// here.
EditorView* EditorView::create(EffectPlugin& plugin) {
  try {
    return new EditorView(plugin);
  } catch (...) {
    return nullptr;
  }
}

// The reference on the plug-in is taken last: if building the editor throws, the destructor does
// not run and nothing would give that reference back.
EditorView::EditorView(EffectPlugin& plugin) : plugin_(plugin) {
  gui_ = std::make_unique<editor::EnsembleEditor>(bridge_);
  plugin_.addRef();
}

// The order matters. The window closes while the editor exists, and the editor goes before the
// plug-in's reference, since its bridge reads plugin_ and that release may be the last.
EditorView::~EditorView() {
  detach();
  gui_.reset();
  plugin_.release();
}

tresult EditorView::queryInterface(const TUID interfaceId, void** obj) {
  // Each base has its own address within the view, so the pointers are converted before they
  // become void*. FUnknown is reached through IPlugView every time, which gives the view one
  // identity.
  const InterfaceEntry entries[] = {
      {&FUnknown::iid, static_cast<FUnknown*>(static_cast<IPlugView*>(this))},
      {&IPlugView::iid, static_cast<IPlugView*>(this)},
      {&IPlugViewContentScaleSupport::iid, static_cast<IPlugViewContentScaleSupport*>(this)},
      {&IEventHandler::iid, static_cast<IEventHandler*>(this)},
      {&ITimerHandler::iid, static_cast<ITimerHandler*>(this)},
  };
  return answerQuery(entries, interfaceId, obj, static_cast<IPlugView*>(this));
}

uint32 EditorView::addRef() { return refs_.add(); }

// The last reference going is the view's teardown, as COM-style counting
// has it; released from inside one of the view's own calls, the window goes
// now and the view once the outermost of those calls is over.
uint32 EditorView::release() {
  // The count is kept in a local because the view may be gone by the time it is returned.
  const uint32 left = refs_.remove();
  if (left == 0) {
    switch (use_.close()) {
      case guikit::InUse::Close::now:
        delete this;
        break;
      case guikit::InUse::Close::deferred:
        detach();
        break;
      case guikit::InUse::Close::again:
        break;
    }
  }
  return left;
}

void EditorView::leaveUse() {
  // The bridge that calls this is a member of the view, so neither may be touched once this
  // returns.
  if (use_.leave()) delete this;
}

tresult EditorView::isPlatformTypeSupported(FIDString type) {
  return type && std::strcmp(type, kOwnPlatform) == 0 ? kResultTrue : kResultFalse;
}

tresult EditorView::attached(void* parent, FIDString type) {
  if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;
  // A view whose last reference has gone but whose deletion is put off must not open a window
  // again.
  if (attached_ || use_.closing()) return kResultFalse;
  // The values are noted before the editor opens, so one that changes during opening differs from
  // its note and is forwarded by the next idle.
  for (int index = 0; index < core::kNumParameters; ++index)
    forwarded_[static_cast<std::size_t>(index)] = plugin_.shownValue(index);
  if (!gui_->open(parent) || !gui_->getFrame() || gui_->getFrame()->windowId() == 0) {
    gui_->close();
    return kResultFalse;
  }
  // idle does nothing until this is set, and detach closes the editor only when it is.
  attached_ = true;
#if defined(_WIN32)
  // A timer is known by its window and id together, so the window is kept for KillTimer in detach.
  timerWindow_ = reinterpret_cast<void*>(static_cast<std::uintptr_t>(gui_->getFrame()->windowId()));
  SetTimer(static_cast<HWND>(timerWindow_), reinterpret_cast<UINT_PTR>(this), kIdleMilliseconds, idleTimer);
#else
  void* loop = nullptr;
  // The query adds a reference, which runLoop_ keeps until detach releases it.
  if (frame_ && frame_->queryInterface(IRunLoop::iid.data(), &loop) == kResultOk && loop) {
    runLoop_ = static_cast<IRunLoop*>(loop);
    const int descriptor = gui_->getFrame()->eventDescriptor();
    // Without a descriptor the timer alone drives idle.
    if (descriptor >= 0) runLoop_->registerEventHandler(this, descriptor);
    runLoop_->registerTimer(this, kIdleInterval);
  }
#endif
  return kResultOk;
}

tresult EditorView::removed() {
  if (!attached_) return kResultFalse;
  detach();
  return kResultOk;
}

// Called by removed, by a put-off release and by the destructor, so it may run twice: each
// resource is tested first and cleared after. The callbacks are cut off before the window closes.
void EditorView::detach() {
  if (runLoop_) {
    runLoop_->unregisterEventHandler(this);
    runLoop_->unregisterTimer(this);
    runLoop_->release();
    runLoop_ = nullptr;
  }
#if defined(_WIN32)
  if (timerWindow_) KillTimer(static_cast<HWND>(timerWindow_), reinterpret_cast<UINT_PTR>(this));
#endif
  timerWindow_ = nullptr;
  // From inside the editor's own event handling, the kit takes the window
  // down now and the rest once that handling is over.
  if (attached_ && gui_) gui_->close();
  // A drag cut short by removal must not leave its flag set, or a lone click after the next attach
  // would go out without its bracket.
  editing_.fill(false);
  attached_ = false;
}

tresult EditorView::onWheel(float) { return kResultFalse; }
tresult EditorView::onKeyDown(char16, int16, int16) { return kResultFalse; }
tresult EditorView::onKeyUp(char16, int16, int16) { return kResultFalse; }

tresult EditorView::getSize(ViewRect* size) {
  if (!size) return kInvalidArgument;
  *size = ViewRect{0, 0, gui_->width(), gui_->height()};
  return kResultOk;
}

// The editor keeps its size; a host that offers another is told no.
tresult EditorView::onSize(ViewRect* newSize) {
  if (!newSize) return kInvalidArgument;
  // Only the extents count, not the position: at 600 x 100, a rectangle from (10, 20) to (610,
  // 120) is accepted.
  const bool own = newSize->right - newSize->left == gui_->width() && newSize->bottom - newSize->top == gui_->height();
  return own ? kResultOk : kResultFalse;
}

tresult EditorView::onFocus(TBool) { return kResultOk; }

tresult EditorView::setFrame(IPlugFrame* frame) {
  // Null is accepted: resizeWindow then answers false, and a run loop already taken stays held by
  // its own reference.
  frame_ = frame;
  return kResultOk;
}

tresult EditorView::canResize() { return kResultFalse; }

tresult EditorView::checkSizeConstraint(ViewRect* rect) {
  if (!rect) return kInvalidArgument;
  // The top left corner stays and the other one moves: at 600 x 100, an offer from (0, 0) to (800,
  // 300) becomes (0, 0) to (600, 100).
  rect->right = rect->left + gui_->width();
  rect->bottom = rect->top + gui_->height();
  return kResultTrue;
}

tresult EditorView::setContentScaleFactor(ScaleFactor factor) {
  // Written as a negation so that NaN is refused too; factor <= 0 would let it through.
  if (!(factor > 0.0f)) return kInvalidArgument;
  // The new scale may ask the frame to resize, and the host may release the view from inside that
  // call.
  const editor::EditorHost::Hold hold(bridge_);
  gui_->setHostScale(factor);
  return kResultTrue;
}

bool EditorView::Bridge::resizeWindow(int width, int height) {
  if (!view_.frame_) return false;
  ViewRect size{0, 0, width, height};
  return view_.frame_->resizeView(&view_, &size) == kResultOk;
}

void EditorView::onFDIsSet(FileDescriptor) { idle(); }
void EditorView::onTimer() { idle(); }

void EditorView::idle() {
  // Declared first, so it is let go last, after the final use of a member; letting go may delete
  // the view.
  const editor::EditorHost::Hold hold(bridge_);
  if (!attached_) return;
  forwardChanges();
  gui_->idle();
}

// Values the host or the processor changed since the last idle reach the
// editor's controls.
void EditorView::forwardChanges() {
  for (int index = 0; index < core::kNumParameters; ++index) {
    const float value = plugin_.shownValue(index);
    float& last = forwarded_[static_cast<std::size_t>(index)];
    // An exact comparison is right here, as both sides are copies of the same stored value: 0.5
    // against a noted 0.25 is forwarded once, then matches.
    if (value != last) {
      last = value;
      gui_->parameterChanged(index, value);
    }
  }
}

float EditorView::Bridge::parameterValue(int index) { return view_.plugin_.shownValue(index); }

void EditorView::Bridge::beginEdit(int index) {
  if (index < 0 || index >= core::kNumParameters) return;
  view_.editing_[static_cast<std::size_t>(index)] = true;
  view_.plugin_.editorBeginEdit(index);
}

// A light's click comes as a value alone: the host is given the whole
// bracket around it.
void EditorView::Bridge::performEdit(int index, float normalised) {
  if (index < 0 || index >= core::kNumParameters) return;
  // Without this note the next idle would hand the editor its own edit back as a change from
  // outside.
  view_.forwarded_[static_cast<std::size_t>(index)] = normalised;
  // Read once, before the host is called: a removal during the edit clears the flag, and a second
  // reading would add an end that has no begin of its own here.
  const bool bracketed = view_.editing_[static_cast<std::size_t>(index)];
  EffectPlugin& plugin = view_.plugin_;
  if (!bracketed) plugin.editorBeginEdit(index);
  plugin.editorPerformEdit(index, normalised);
  if (!bracketed) plugin.editorEndEdit(index);
}

void EditorView::Bridge::endEdit(int index) {
  if (index < 0 || index >= core::kNumParameters) return;
  view_.editing_[static_cast<std::size_t>(index)] = false;
  view_.plugin_.editorEndEdit(index);
}

void EditorView::Bridge::displayText(int index, char* text) { view_.plugin_.displayText(index, text); }

}  // namespace vst3
