#include "guikit/Frame.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "guikit/Bitmap.h"
#include "guikit/DrawContext.h"
#include "guikit/WindowBackend.h"

namespace guikit {

namespace {

constexpr unsigned kAnyButton = kLButton | kRButton | kMButton;
constexpr Color kBlack{0, 0, 0, 255};

// The one button a press captures for, when several bits are set.
unsigned firstButton(unsigned buttons) {
  if ((buttons & kLButton) != 0) return kLButton;
  if ((buttons & kRButton) != 0) return kRButton;
  if ((buttons & kMButton) != 0) return kMButton;
  return 0;
}

}  // namespace

Frame::Frame(const Rect& size, void* parentWindow, FrameOwner* owner)
    : size_(size), owner_(owner) {
  const Rect box = size_.normalized();
  backBuffer_ = createSurface(box.width(), box.height());
  if (backBuffer_ == nullptr) throw std::bad_alloc();
  try {
    drawContext()->fillRect(Rect{0, 0, box.width(), box.height()}, kBlack);
    if (parentWindow != nullptr) {
#if defined(_WIN32)
      window_ = createWin32Backend(box, parentWindow, *this);
#else
      window_ = createX11Backend(box, static_cast<unsigned long>(
                                          reinterpret_cast<std::uintptr_t>(parentWindow)));
#endif
    }
    if (!window_) window_ = createNullBackend();
  } catch (...) {
    // Out of memory half-way: no destructor runs, so give the buffer back here.
    context_.reset();
    destroySurface(backBuffer_);
    throw;
  }
}

Frame::~Frame() {
  capture_ = nullptr;
  controls_.clear();
  context_.reset();
  window_.reset();
  destroySurface(backBuffer_);
  if (background_ != nullptr) background_->forget();
}

void Frame::close() {
  if (eventDepth_ == 0) {
    delete this;
    return;
  }
  if (closing_) return;
  closing_ = true;
  owner_ = nullptr;
  capture_ = nullptr;
  for (const auto& control : controls_) control->setListener(nullptr);
  window_->closeWindow();
}

void Frame::setBackground(Bitmap* bitmap) {
  if (bitmap != nullptr) bitmap->remember();
  if (background_ != nullptr) background_->forget();
  background_ = bitmap;
  const Rect whole{0, 0, size_.normalized().width(), size_.normalized().height()};
  drawContext()->fillRect(whole, kBlack);
  paintBackground(whole);
  // The new background covered every control: all are due again.
  for (const auto& control : controls_) control->setDirty();
  present(whole);
}

void Frame::addView(Control* control) {
  if (control == nullptr || control->frame_ != nullptr) return;
  control->frame_ = this;
  controls_.emplace_back(control);
}

bool Frame::isSomethingDirty() const {
  return std::any_of(controls_.begin(), controls_.end(),
                     [](const auto& control) { return control->isDirty(); });
}

void Frame::idle() {
  std::vector<Rect> drawn;
  for (const auto& control : controls_) {
    if (!control->isDirty()) continue;
    paintControl(control.get());
    drawn.push_back(control->getRect());
  }
  presentAreas(drawn);
}

void Frame::handleEvents() {
  if (eventDepth_ > 0 || closing_) return;
  const EventScope scope(*this);
  window_->dispatchEvents(*this);
}

Frame::Image Frame::renderImage() {
  const int width = surfaceWidth(backBuffer_);
  const int height = surfaceHeight(backBuffer_);
  const Rect whole{0, 0, width, height};
  drawContext()->fillRect(whole, kBlack);
  paintBackground(whole);
  for (const auto& control : controls_) paintControl(control.get());
  present(whole);

  Image image{width, height, {}};
  int stride = 0;
  const unsigned char* data = surfacePixels(backBuffer_, stride);
  image.pixels.resize(std::size_t(width) * std::size_t(height));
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

void Frame::mouseDown(Point where, unsigned buttons) {
  if (closing_) return;
  const EventScope scope(*this);
  const unsigned button = firstButton(buttons);
  if (capture_ != nullptr) {
    // Another button during a drag belongs to no one. The same button again means its
    // release never arrived: finish that drag first.
    if ((button & captureButton_) == 0) return;
    Control* previous = capture_;
    capture_ = nullptr;
    previous->onMouseUp(where, captureButton_ | (buttons & ~kAnyButton));
  }
  Control* target = controlAt(where);
  if (target == nullptr) return;
  if (button != 0) {
    capture_ = target;
    captureButton_ = button;
  }
  target->onMouseDown(where, buttons);
}

void Frame::mouseMoved(Point where, unsigned buttons) {
  if (closing_) return;
  const EventScope scope(*this);
  Control* target = capture_ != nullptr ? capture_ : controlAt(where);
  if (target != nullptr) target->onMouseMoved(where, buttons);
}

void Frame::mouseUp(Point where, unsigned buttons) {
  if (closing_ || capture_ == nullptr) return;
  const EventScope scope(*this);
  if ((buttons & kAnyButton) != 0 && (buttons & captureButton_) == 0) return;
  Control* target = capture_;
  capture_ = nullptr;
  target->onMouseUp(where, buttons);
}

void Frame::mouseWheel(Point where, float distance, unsigned buttons) {
  if (closing_) return;
  const EventScope scope(*this);
  if (Control* target = controlAt(where)) target->onWheel(where, distance, buttons);
}

unsigned long Frame::windowId() const { return window_->windowId(); }

void Frame::redrawControl(Control* control) {
  if (control == nullptr) return;
  paintControl(control);
  present(control->getRect());
}

void Frame::present(const Rect& area) { presentAreas({area}); }

void Frame::presentAreas(const std::vector<Rect>& areas) {
  const Rect whole{0, 0, surfaceWidth(backBuffer_), surfaceHeight(backBuffer_)};
  std::vector<Rect> visible;
  for (const Rect& area : areas) {
    const Rect part = area.normalized().intersected(whole);
    if (!part.isEmpty()) visible.push_back(part);
  }
  if (visible.empty()) return;
  window_->present(backBuffer_, visible);
}

DrawContext* Frame::drawContext() {
  if (!context_ || !context_->isUsable()) context_ = std::make_unique<DrawContext>(backBuffer_);
  return context_.get();
}

Control* Frame::controlAt(Point where) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    if ((*it)->getRect().normalized().contains(where)) return it->get();
  }
  return nullptr;
}

void Frame::paintBackground(const Rect& area) {
  if (background_ == nullptr) return;
  drawContext()->copyBitmap(background_, area, Point{area.left, area.top});
}

void Frame::paintControl(Control* control) {
  DrawContext* context = drawContext();
  const Rect area = control->getRect().normalized();
  context->pushClip(area);
  paintBackground(area);
  control->paint(context);
  // A control that broke the drawing state got the context replaced; the new one has no clip.
  if (context_.get() == context) context->popClip();
}

}  // namespace guikit
