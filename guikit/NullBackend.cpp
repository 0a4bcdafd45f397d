/*
 * A window backend with no window: presenting, resizing, dispatching and closing do nothing and
 * ignore their arguments, and the window id is 0.
 */
#include "guikit/WindowBackend.h"

namespace guikit {

namespace {

class NullBackend final : public WindowBackend {
 public:
  unsigned long windowId() const override { return 0; }
  void present(Surface*, const std::vector<Rect>&) override {}
  void resize(int, int) override {}
  void dispatchEvents(Frame&) override {}
  void closeWindow() override {}
};

}  // namespace

std::unique_ptr<WindowBackend> createNullBackend() { return std::make_unique<NullBackend>(); }

}  // namespace guikit
