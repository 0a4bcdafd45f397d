// A host that does its own work inside the calls the plug-in makes into it: while the
// user drags a knob, the editor tells the host that an edit begins, automates the
// parameter, gives the host idle time and ends the edit, and a host may run its event
// loop in any of these and close the editor, open it again, idle it, change parameters
// and programs, or close the whole effect. Each request inside each call, on two paths:
//  - a real window on an X server, the built module loaded as a host loads it, the
//    pointer events sent to the editor's window and handled at the host's idle;
//  - the editor offscreen in-process, its frame given the pointer events directly, as
//    a window system that calls a window procedure does (no host request on the stack).
// Whatever the host does, nothing may be used after it is freed (the AddressSanitizer
// build reports it), no window may stay behind a close, no picture may leak, and the
// effect keeps working.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "EditorHarness.h"
#include "host/PluginHost.h"
#include "tests/support/X11TestHost.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace editor::test {
namespace {

enum class Request { editClose, editReopen, editOpenAgain, editIdle, parameterAndProgram, effClose };

struct Case {
  std::string name;
  VstInt32 trigger;  // the call into the host during which the host acts
  Request request;
};

const char* requestName(Request request) {
  switch (request) {
    case Request::editClose: return "EditClose";
    case Request::editReopen: return "EditCloseThenOpen";
    case Request::editOpenAgain: return "EditOpenAgain";
    case Request::editIdle: return "EditIdle";
    case Request::parameterAndProgram: return "ParameterAndProgram";
    case Request::effClose: return "EffClose";
  }
  return "";
}

std::vector<Case> allCases() {
  const std::pair<VstInt32, const char*> triggers[] = {
      {vst2::audioMasterBeginEdit, "BeginEdit"},
      {vst2::audioMasterAutomate, "Automate"},
      {vst2::audioMasterIdle, "Idle"},
      {vst2::audioMasterEndEdit, "EndEdit"}};
  const Request requests[] = {Request::editClose,     Request::editReopen,
                              Request::editOpenAgain, Request::editIdle,
                              Request::parameterAndProgram, Request::effClose};
  std::vector<Case> cases;
  for (const auto& [opcode, triggerName] : triggers)
    for (Request request : requests)
      cases.push_back(Case{std::string(triggerName) + "_" + requestName(request), opcode, request});
  return cases;
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The gesture on the Delay1 knob, in editor coordinates: press at the top, two moves
// (each automates; the first gives the host idle time), release.
struct PointerStep {
  enum Kind { press, move, release } kind;
  int x, y;
};
constexpr PointerStep kGesture[] = {{PointerStep::press, 54, 31},
                                    {PointerStep::move, 70, 47},
                                    {PointerStep::move, 62, 36},
                                    {PointerStep::release, 62, 36}};

constexpr VstInt32 kProgramSet = 5;
constexpr float kFeedbackSet = 0.875f;

// ---------------------------------------------------------------------------------
// A real window, the module loaded with dlopen.

class ReentrantWindowHost : public ::testing::TestWithParam<Case> {
 protected:
  // One connection for the whole run: a server that has just lost its last client
  // resets, and refuses connections meanwhile.
  static void SetUpTestSuite() {
    shared_ = qe::test::openDisplay(20);
  }
  static void TearDownTestSuite() {
    if (shared_ != nullptr) XCloseDisplay(shared_);
    shared_ = nullptr;
  }

  void SetUp() override {
    display_ = shared_;
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
    std::string why;
    module_ = host::Module::open(QE_MODULE_PATH, why);
    ASSERT_NE(module_, nullptr) << why;
    parent_ = qe::test::mapHostWindow(display_, 40, 560, 640, 130, 0x203020, false);
  }

  void TearDown() override {
    if (display_ == nullptr) return;
    plugin_.reset();
    module_.reset();
    XDestroyWindow(display_, parent_);
    XSync(display_, False);
  }

  void* parent() const { return reinterpret_cast<void*>(std::uintptr_t(parent_)); }

  std::vector<Window> editorWindows() { return qe::test::childrenOf(display_, parent_); }

  // Sends a pointer event to the editor's window, as the server would deliver it.
  void send(Window target, const PointerStep& step) {
    XEvent event{};
    long mask = 0;
    if (step.kind == PointerStep::move) {
      event.type = MotionNotify;
      event.xmotion.window = target;
      event.xmotion.x = step.x;
      event.xmotion.y = step.y;
      event.xmotion.state = Button1Mask;
      event.xmotion.same_screen = True;
      mask = PointerMotionMask;
    } else {
      event.type = step.kind == PointerStep::press ? ButtonPress : ButtonRelease;
      event.xbutton.window = target;
      event.xbutton.x = step.x;
      event.xbutton.y = step.y;
      event.xbutton.button = Button1;
      event.xbutton.state = step.kind == PointerStep::release ? Button1Mask : 0;
      event.xbutton.same_screen = True;
      mask = step.kind == PointerStep::press ? ButtonPressMask : ButtonReleaseMask;
    }
    XSendEvent(display_, target, False, mask, &event);
    XSync(display_, False);
  }

  void idleFor(int rounds) {
    for (int i = 0; i < rounds && plugin_ && plugin_->effect(); ++i) {
      plugin_->dispatch(vst2::effEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  static inline Display* shared_ = nullptr;
  Display* display_ = nullptr;
  Window parent_ = 0;
  std::unique_ptr<host::Module> module_;
  std::unique_ptr<host::Plugin> plugin_;
};

TEST_P(ReentrantWindowHost, EditorAndEffectSurvive) {
  const Case c = GetParam();
  bool acted = false;
  host::HostOptions options;
  options.reaction = [&](host::Plugin& plugin, const host::HostCall& call) {
    if (call.opcode != c.trigger || acted) return;
    acted = true;
    switch (c.request) {
      case Request::editClose:
        plugin.dispatch(vst2::effEditClose);
        break;
      case Request::editReopen:
        plugin.dispatch(vst2::effEditClose);
        plugin.dispatch(vst2::effEditOpen, 0, 0, parent());
        break;
      case Request::editOpenAgain:
        plugin.dispatch(vst2::effEditOpen, 0, 0, parent());
        break;
      case Request::editIdle:
        plugin.dispatch(vst2::effEditIdle);
        break;
      case Request::parameterAndProgram:
        plugin.dispatch(vst2::effSetProgram, 0, kProgramSet);
        plugin.setParameter(3, kFeedbackSet);
        break;
      case Request::effClose:
        plugin.close();
        break;
    }
  };
  std::string why;
  plugin_ = host::Plugin::create(*module_, why, options);
  ASSERT_NE(plugin_, nullptr) << why;
  ASSERT_EQ(plugin_->dispatch(vst2::effEditOpen, 0, 0, parent()), 1);
  idleFor(3);
  const std::vector<Window> opened = editorWindows();
  ASSERT_EQ(opened.size(), 1u);

  for (const PointerStep& step : kGesture) send(opened[0], step);
  for (int i = 0; i < 100 && !acted && plugin_->effect(); ++i) idleFor(1);
  idleFor(5);
  ASSERT_TRUE(acted) << "the editor never made the call";

  switch (c.request) {
    case Request::effClose:
      EXPECT_EQ(plugin_->effect(), nullptr);
      EXPECT_TRUE(editorWindows().empty()) << "a window outlived its effect";
      return;
    case Request::editClose:
      EXPECT_TRUE(editorWindows().empty()) << "a window outlived its close";
      break;
    case Request::editReopen:
    case Request::editOpenAgain:
      EXPECT_EQ(editorWindows().size(), 1u) << "the reopened editor has not one window";
      break;
    case Request::parameterAndProgram:
      EXPECT_EQ(plugin_->dispatch(vst2::effGetProgram), kProgramSet);
      EXPECT_EQ(plugin_->getParameter(3), kFeedbackSet);
      [[fallthrough]];
    case Request::editIdle: {
      EXPECT_EQ(editorWindows().size(), 1u);
      // The gesture ran to its end: the edit is closed.
      int begins = 0, ends = 0;
      for (const host::HostCall& call : plugin_->calls()) {
        begins += call.opcode == vst2::audioMasterBeginEdit;
        ends += call.opcode == vst2::audioMasterEndEdit;
      }
      EXPECT_EQ(begins, 1);
      EXPECT_EQ(ends, 1);
      break;
    }
  }
  // The effect still works: its editor opens and closes, it processes audio.
  ASSERT_EQ(plugin_->dispatch(vst2::effEditOpen, 0, 0, parent()), 1);
  idleFor(2);
  EXPECT_EQ(editorWindows().size(), 1u);
  plugin_->dispatch(vst2::effEditClose);
  EXPECT_TRUE(editorWindows().empty());
  host::StereoBuffer in(64), out(64);
  in.left()[0] = 1.0f;
  plugin_->processReplacing(in.channels(), out.channels(), 64);
  plugin_->close();
}

INSTANTIATE_TEST_SUITE_P(HostAnswersInsideCalls, ReentrantWindowHost,
                         ::testing::ValuesIn(allCases()), caseName);

// ---------------------------------------------------------------------------------
// Offscreen, the pointer events handed to the frame directly.

class ReentrantDirectInput : public ::testing::TestWithParam<Case> {};

TEST_P(ReentrantDirectInput, EditorAndEffectSurvive) {
  const Case c = GetParam();
  const long bitmapsBefore = guikit::Bitmap::liveCount();
  {
    InProcessEffect effect;
    ASSERT_NE(effect.record(), nullptr);
    bool acted = false;
    effect.reaction = [&](InProcessEffect& self, VstInt32 opcode) {
      if (opcode != c.trigger || acted) return;
      acted = true;
      switch (c.request) {
        case Request::editClose:
          self.closeEditor();
          break;
        case Request::editReopen:
          self.closeEditor();
          self.openOffscreen();
          break;
        case Request::editOpenAgain:
          self.openOffscreen();
          break;
        case Request::editIdle:
          self.idle();
          break;
        case Request::parameterAndProgram:
          self.dispatch(vst2::effSetProgram, 0, kProgramSet);
          self.setParameter(3, kFeedbackSet);
          break;
        case Request::effClose:
          self.close();
          break;
      }
    };
    effect.openOffscreen();
    effect.idle();
    for (const PointerStep& step : kGesture) {
      // Whatever frame is open now takes the event, as the window system would deliver
      // it to the window that is there.
      if (effect.record() == nullptr) break;
      guikit::Frame* frame = effect.frame();
      if (frame == nullptr) break;
      const guikit::Point where{step.x, step.y};
      if (step.kind == PointerStep::press)
        frame->mouseDown(where, guikit::kLButton);
      else if (step.kind == PointerStep::move)
        frame->mouseMoved(where, guikit::kLButton);
      else
        frame->mouseUp(where, guikit::kLButton);
    }
    ASSERT_TRUE(acted) << "the editor never made the call";
    if (c.request == Request::effClose) {
      EXPECT_EQ(effect.record(), nullptr);
    } else {
      if (c.request == Request::editClose) {
        EXPECT_EQ(effect.frame(), nullptr);
      }
      if (c.request == Request::parameterAndProgram) {
        EXPECT_EQ(effect.dispatch(vst2::effGetProgram), kProgramSet);
        EXPECT_EQ(effect.getParameter(3), kFeedbackSet);
      }
      effect.idle();
      effect.openOffscreen();
      effect.idle();
      ASSERT_NE(effect.editor()->control(0), nullptr);
      EXPECT_EQ(effect.editor()->control(3)->getValue(), effect.getParameter(3));
      effect.closeEditor();
    }
  }
  EXPECT_EQ(guikit::Bitmap::liveCount(), bitmapsBefore) << "pictures left behind";
}

INSTANTIATE_TEST_SUITE_P(HostAnswersInsideCalls, ReentrantDirectInput,
                         ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace editor::test
