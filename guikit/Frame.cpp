/*
 * Paints a tree of controls into one back buffer and passes the changed rectangles to a window
 * backend. Pointer positions arrive in device pixels and are turned into logical points. A move
 * then goes to the open menu, else to the control holding the drag, else to the topmost control
 * under the pointer. A full repaint runs the other way: background, controls in add order, the
 * menu on top, then the copy to the window. Input entries open an EventScope, so a handler may
 * close the frame while its own methods are still on the stack.
 */
#include "guikit/Frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "guikit/Bitmap.h"
#include "guikit/DrawContext.h"
#include "guikit/WindowBackend.h"

namespace guikit {

namespace {

constexpr unsigned kAnyButton = kLButton | kRButton | kMButton;
constexpr Color kBlack{0, 0, 0, 255};

// The one button a press captures for, when several bits are set.
unsigned firstButton(unsigned buttons) {
  // The order decides ties: with left and right both set, the result is left, and only the left
  // button then ends that drag.
  if ((buttons & kLButton) != 0) return kLButton;
  if ((buttons & kRButton) != 0) return kRButton;
  if ((buttons & kMButton) != 0) return kMButton;
  return 0;
}

}  // namespace

void FrameOwner::backgroundPressed(Point, unsigned) {}
void FrameOwner::platformScaleChanged(double) {}

// A scale that is zero, negative or NaN becomes 1. The buffer must exist before drawContext() is
// called, since the context is built on it.
Frame::Frame(const Rect& size, void* parentWindow, FrameOwner* owner, double scale)
    : size_(size), owner_(owner), scale_(scale > 0.0 ? scale : 1.0) {
  backBuffer_ = createSurface(pixelWidth(), pixelHeight());
  if (backBuffer_ == nullptr) throw std::bad_alloc();
  try {
    drawContext()->fillRect(Rect{0, 0, size_.normalized().width(), size_.normalized().height()},
                            kBlack);
    const Rect pixels{0, 0, pixelWidth(), pixelHeight()};
    if (parentWindow != nullptr) {
#if defined(_WIN32)
      window_ = createWin32Backend(pixels, parentWindow, *this);
#else
      window_ = createX11Backend(pixels, static_cast<unsigned long>(
                                             reinterpret_cast<std::uintptr_t>(parentWindow)));
#endif
    }
    // Reached without a parent and also when a factory returned nothing. The other methods call
    // window_ without a null check and rely on this line.
    if (!window_) window_ = createNullBackend();
  } catch (...) {
    // Out of memory half-way: no destructor runs, so give the buffer back here.
    context_.reset();
    destroySurface(backBuffer_);
    throw;
  }
}

// The order matters: controls go while the context and window still exist, and the back buffer
// goes last because both the context and the window's present() work from it.
Frame::~Frame() {
  capture_ = nullptr;
  menu_.reset();
  controls_.clear();
  context_.reset();
  window_.reset();
  destroySurface(backBuffer_);
}

void Frame::close(std::unique_ptr<Frame> frame) {
  if (!frame) return;
  Frame& closing = *frame;
  // Its one owner closes a frame once, so the close is never asked for again.
  if (closing.use_.close() == InUse::Close::now) return;  // goes with `frame`
  // Ownership moves to the outermost EventScope, so the object behind `closing` stays alive for
  // the lines below and for every handler still on the stack.
  closing.outermost_->closed_ = std::move(frame);
  closing.owner_ = nullptr;
  closing.capture_ = nullptr;
  closing.menu_.reset();
  for (const auto& control : closing.controls_) control->setListener(nullptr);
  // Only the window goes now. The backend object stays until the destructor, because its
  // dispatchEvents may be what called us.
  closing.window_->closeWindow();
}

// The vector holds pointers, so the returned address stays valid when later pictures make the
// vector grow.
Bitmap* Frame::keep(std::unique_ptr<Bitmap> bitmap) {
  if (!bitmap) return nullptr;
  pictures_.push_back(std::move(bitmap));
  return pictures_.back().get();
}

int Frame::pixelWidth() const { return toDevice(size_.normalized().width(), scale_); }

int Frame::pixelHeight() const { return toDevice(size_.normalized().height(), scale_); }

// A frame of 300 x 200 set to 1.5 gets a buffer of 450 x 300. The test is written as !(scale >
// 0.0) so that NaN is refused too.
bool Frame::setScale(double scale) {
  if (!(scale > 0.0)) return false;
  if (scale == scale_) return true;
  const Rect box = size_.normalized();
  // The new buffer is made before anything is given up; on failure the old buffer, scale and menu
  // are untouched.
  Surface* buffer = createSurface(toDevice(box.width(), scale), toDevice(box.height(), scale));
  if (buffer == nullptr) return false;
  // Dropped without closeMenu(), whose repaint would be wasted: renderImage() below redraws the
  // whole frame.
  menu_.reset();
  // The context points at the old buffer and carries the old scale. It must go before that buffer
  // does, and drawContext() builds the next one on demand.
  context_.reset();
  destroySurface(backBuffer_);
  backBuffer_ = buffer;
  scale_ = scale;
  window_->resize(pixelWidth(), pixelHeight());
  renderImage();
  return true;
}

// Draws just the background and an open menu here; the controls come back with the next idle(),
// which finds them dirty.
void Frame::setBackground(Bitmap* bitmap) {
  background_ = bitmap;
  const Rect whole{0, 0, size_.normalized().width(), size_.normalized().height()};
  drawContext()->fillRect(whole, kBlack);
  paintBackground(whole);
  // The new background covered every control: all are due again.
  for (const auto& control : controls_) control->setDirty();
  if (menu_) paintMenu();
  present(whole);
}

void Frame::adopt(std::unique_ptr<Control> control) {
  if (!control) return;
  control->frame_ = this;
  controls_.push_back(std::move(control));
}

bool Frame::isSomethingDirty() const {
  return std::any_of(controls_.begin(), controls_.end(),
                     [](const auto& control) { return control->isDirty(); });
}

// Painting comes first and the window is updated once at the end with the collected rectangles.
// With nothing due the list is empty and the window is not called.
void Frame::idle() {
  std::vector<Rect> drawn;
  for (const auto& control : controls_) {
    if (!control->isDirty()) continue;
    paintControl(control.get());
    drawn.push_back(control->getRect());
  }
  // A control redrawn under the menu must not cover it.
  if (menu_ && std::any_of(drawn.begin(), drawn.end(), [this](const Rect& area) {
        return !area.normalized().intersected(menu_->area()).isEmpty();
      })) {
    paintMenu();
    drawn.push_back(menu_->area());
  }
  presentAreas(drawn);
}

void Frame::handleEvents() {
  // Tested before the scope is opened, since entering it would itself make the frame count as in
  // use.
  if (use_.inUse() || use_.closing()) return;
  const EventScope scope(*this);
  window_->dispatchEvents(*this);
}

// Also serves setScale() and writePng(), which want the repaint and ignore the returned copy.
Frame::Image Frame::renderImage() {
  const int width = surfaceWidth(backBuffer_);
  const int height = surfaceHeight(backBuffer_);
  const Rect whole{0, 0, size_.normalized().width(), size_.normalized().height()};
  drawContext()->fillRect(whole, kBlack);
  paintBackground(whole);
  for (const auto& control : controls_) paintControl(control.get());
  if (menu_) paintMenu();
  presentPixels(Rect{0, 0, width, height});

  Image image{width, height, {}};
  int stride = 0;
  const unsigned char* data = surfacePixels(backBuffer_, stride);
  image.pixels.resize(std::size_t(width) * std::size_t(height));
  // Copied row by row because the buffer's stride may be larger than width * 4, while the image
  // has no padding. Without pixel access the loop does not run.
  for (int y = 0; data != nullptr && y < height; ++y) {
    std::memcpy(image.pixels.data() + std::size_t(y) * std::size_t(width),
                data + std::size_t(y) * std::size_t(stride), std::size_t(width) * 4);
  }
#if defined(_WIN32)
  // GDI leaves the alpha byte of what it draws at 0; the picture is opaque throughout.
  for (std::uint32_t& pixel : image.pixels) pixel |= 0xFF000000u;
#endif
  return image;
}

bool Frame::writePng(const std::string& path) {
  renderImage();
#if defined(_WIN32)
  (void)path;
  return false;
#else
  return cairo_surface_write_to_png(backBuffer_, path.c_str()) == CAIRO_STATUS_SUCCESS;
#endif
}

void Frame::popupMenu(Point where, std::vector<std::string> items, int checked,
                      PopupMenu::Chosen chosen) {
  if (use_.closing()) return;
  closeMenu();
  auto menu = std::make_unique<PopupMenu>(std::move(items), checked, std::move(chosen));
  const Rect bounds{0, 0, size_.normalized().width(), size_.normalized().height()};
  menu->place(where, bounds, *drawContext());
  menu_ = std::move(menu);
  paintMenu();
  present(menu_->area());
}

void Frame::closeMenu() {
  if (!menu_) return;
  // The area is copied out before the menu that holds it is destroyed. menu_ must be null before
  // the repaint, or repaintArea() would draw the menu again.
  const Rect area = menu_->area();
  menu_.reset();
  repaintArea(area);
}

// The item and the callback are taken first because closeMenu() destroys the menu. The callback
// runs last, so it may open another menu, change the scale or close the frame.
void Frame::menuPress(Point where, unsigned buttons) {
  const int item = menu_->itemAt(where);
  PopupMenu::Chosen chosen = menu_->chosen();
  closeMenu();
  if (item >= 0 && (buttons & kLButton) != 0 && chosen) chosen(item);
}

void Frame::mouseDown(Point devicePoint, unsigned buttons) {
  if (use_.closing()) return;
  const EventScope scope(*this);
  const Point where = toLogical(devicePoint, scale_);
  if (menu_) {
    menuPress(where, buttons);
    return;
  }
  const unsigned button = firstButton(buttons);
  if (capture_ != nullptr) {
    // Another button during a drag belongs to no one. The same button again means its
    // release never arrived: finish that drag first.
    if ((button & captureButton_) == 0) return;
    Control* previous = capture_;
    // Cleared before the call, so code run by the release no longer sees a drag in progress.
    capture_ = nullptr;
    // The release reports the captured button plus the modifier keys of this press; the press's
    // other button bits are masked out.
    previous->onMouseUp(where, captureButton_ | (buttons & ~kAnyButton));
  }
  Control* target = controlAt(where);
  if (target == nullptr) {
    if (button != 0 && owner_ != nullptr) owner_->backgroundPressed(where, buttons);
    return;
  }
  // A press without a button bit still reaches the control but starts no capture, as no release
  // would end it.
  if (button != 0) {
    // Set before onMouseDown, so a close() from inside that call can clear it; setting it
    // afterwards would undo that.
    capture_ = target;
    captureButton_ = button;
  }
  target->onMouseDown(where, buttons);
}

void Frame::mouseMoved(Point devicePoint, unsigned buttons) {
  if (use_.closing()) return;
  const EventScope scope(*this);
  const Point where = toLogical(devicePoint, scale_);
  if (menu_) {
    if (menu_->setHovered(menu_->itemAt(where))) {
      paintMenu();
      present(menu_->area());
    }
    return;
  }
  // During a drag the captured control gets the moves even when the pointer has left its
  // rectangle.
  Control* target = capture_ != nullptr ? capture_ : controlAt(where);
  if (target != nullptr) target->onMouseMoved(where, buttons);
}

void Frame::mouseUp(Point devicePoint, unsigned buttons) {
  // A release with no capture is dropped, such as the one that follows a press taken by the menu.
  if (use_.closing() || capture_ == nullptr) return;
  const EventScope scope(*this);
  // With the left button captured, a release naming only the right one is ignored. A release with
  // no button bits at all ends the drag.
  if ((buttons & kAnyButton) != 0 && (buttons & captureButton_) == 0) return;
  Control* target = capture_;
  capture_ = nullptr;
  target->onMouseUp(toLogical(devicePoint, scale_), buttons);
}

void Frame::mouseWheel(Point devicePoint, float distance, unsigned buttons) {
  // An open menu swallows the wheel. Otherwise it goes to the control under the pointer, even if
  // another one holds a drag.
  if (use_.closing() || menu_) return;
  const EventScope scope(*this);
  if (Control* target = controlAt(toLogical(devicePoint, scale_)))
    target->onWheel(toLogical(devicePoint, scale_), distance, buttons);
}

void Frame::platformScaleChanged(double scale) {
  if (use_.closing() || !(scale > 0.0)) return;
  const EventScope scope(*this);
  if (owner_ != nullptr) owner_->platformScaleChanged(scale);
}

unsigned long Frame::windowId() const { return window_->windowId(); }
int Frame::eventDescriptor() const { return window_->eventDescriptor(); }

// Paints whether or not the control is dirty. If it overlaps the open menu, the menu is drawn
// again on top and both areas are shown together.
void Frame::redrawControl(Control* control) {
  if (control == nullptr) return;
  paintControl(control);
  const Rect area = control->getRect().normalized();
  if (menu_ && !area.intersected(menu_->area()).isEmpty()) {
    paintMenu();
    presentAreas({area, menu_->area()});
    return;
  }
  present(area);
}

void Frame::present(const Rect& area) { presentAreas({area}); }

// Takes device pixels and so skips the scaling that presentAreas() does; passing logical pixels
// here would show the wrong part at scales other than 1.
void Frame::presentPixels(const Rect& area) {
  const Rect whole{0, 0, surfaceWidth(backBuffer_), surfaceHeight(backBuffer_)};
  const Rect part = area.normalized().intersected(whole);
  if (part.isEmpty()) return;
  window_->present(backBuffer_, {part});
}

void Frame::presentAreas(const std::vector<Rect>& areas) {
  const Rect whole{0, 0, surfaceWidth(backBuffer_), surfaceHeight(backBuffer_)};
  std::vector<Rect> visible;
  for (const Rect& area : areas) {
    // At scale 1.5 the logical box 10,10 to 30,20 becomes 15,15 to 45,30, then is cut to the
    // buffer. Boxes wholly outside drop out.
    const Rect part = toDevice(area.normalized(), scale_).intersected(whole);
    if (!part.isEmpty()) visible.push_back(part);
  }
  if (visible.empty()) return;
  window_->present(backBuffer_, visible);
}

// Callers must not keep the pointer across painting, since an unusable context is replaced. The
// new one is built before the old is destroyed, so their addresses differ, which the checks before
// popClip() depend on.
DrawContext* Frame::drawContext() {
  if (!context_ || !context_->isUsable())
    context_ = std::make_unique<DrawContext>(backBuffer_, scale_);
  return context_.get();
}

Control* Frame::controlAt(Point where) const {
  // Searched backwards because later controls are painted over earlier ones, so the one seen on
  // top gets the input.
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    if ((*it)->getRect().normalized().contains(where)) return it->get();
  }
  return nullptr;
}

void Frame::paintBackground(const Rect& area) {
  if (background_ == nullptr) return;
  // The source point equals the area's own corner, which keeps the picture aligned with the frame:
  // an area starting at 40,30 is filled from 40,30 of the bitmap.
  drawContext()->copyBitmap(background_, area, Point{area.left, area.top});
}

void Frame::paintControl(Control* control) {
  DrawContext* context = drawContext();
  const Rect area = control->getRect().normalized();
  // Keeps the control inside its own rectangle. When repaintArea() has already set a clip, this
  // one narrows it further.
  context->pushClip(area);
  paintBackground(area);
  control->paint(context);
  // A control that broke the drawing state got the context replaced; the new one has no clip.
  if (context_.get() == context) context->popClip();
}

void Frame::repaintArea(const Rect& area) {
  // A control due for redraw is drawn whole, or it would keep its old look outside the area.
  std::vector<Rect> shown{area};
  for (const auto& control : controls_) {
    const Rect box = control->getRect().normalized();
    if (!control->isDirty() || box.intersected(area).isEmpty()) continue;
    paintControl(control.get());
    shown.push_back(box);
  }
  // Fetched only after the pass above, as painting a control there may have replaced the context.
  DrawContext* context = drawContext();
  context->pushClip(area);
  context->fillRect(area, kBlack);
  paintBackground(area);
  for (const auto& control : controls_) {
    if (control->getRect().normalized().intersected(area).isEmpty()) continue;
    paintControl(control.get());
  }
  if (context_.get() == context) context->popClip();
  if (menu_ && !menu_->area().intersected(area).isEmpty()) paintMenu();
  // Shows the area plus the boxes of controls drawn whole, which can reach beyond it.
  presentAreas(shown);
}

// Needs an open menu; callers check menu_ first. It draws into the back buffer only, so the caller
// must present the area.
void Frame::paintMenu() {
  DrawContext* context = drawContext();
  context->pushClip(menu_->area());
  menu_->draw(*context);
  if (context_.get() == context) context->popClip();
}

}  // namespace guikit
