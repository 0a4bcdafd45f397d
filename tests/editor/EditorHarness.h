// In-process harness for the editor tests: one effect made by the core's
// factory, driven through its AEffect record as a host drives it, with a host
// callback that records every call the effect makes. Also reads pictures
// (the film strip, the light, a frame's image) pixel by pixel.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "editor/EnsembleEditor.h"
#include "guikit/Bitmap.h"
#include "guikit/Frame.h"
#include "guikit/Geometry.h"
#include "formats/vst2/Vst2Editor.h"

namespace editor::test {

// One call of the effect into the host, as far as the tests look at it.
struct HostCall {
  VstInt32 opcode;
  VstInt32 index;
  float opt;
  VstIntPtr value = 0;
};

class InProcessEffect {
 public:
  // Construction asks the host only for its version, which needs no record.
  InProcessEffect() {
    record_ = vst2::createEffectInstance(&InProcessEffect::hostCallback);
    std::lock_guard<std::mutex> lock(registryMutex());
    if (record_ != nullptr) registry()[record_] = this;
  }
  ~InProcessEffect() { close(); }
  InProcessEffect(const InProcessEffect&) = delete;
  InProcessEffect& operator=(const InProcessEffect&) = delete;

  AEffect* record() const { return record_; }

  // Run inside every call of the effect into the host but the version request.
  std::function<void(InProcessEffect&, VstInt32 opcode)> reaction;

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    return record_->dispatcher(record_, opcode, index, value, ptr, opt);
  }
  void setParameter(VstInt32 index, float value) { record_->setParameter(record_, index, value); }
  float getParameter(VstInt32 index) { return record_->getParameter(record_, index); }

  void openOffscreen() { dispatch(vst2::effEditOpen, 0, 0, nullptr); }
  void idle() { dispatch(vst2::effEditIdle); }
  void closeEditor() { dispatch(vst2::effEditClose); }
  // effClose: the record is gone afterwards.
  void close() {
    if (record_ == nullptr) return;
    dispatch(vst2::effClose);
    std::lock_guard<std::mutex> lock(registryMutex());
    registry().erase(record_);
    record_ = nullptr;
  }

  EnsembleEditor* editor() const {
    auto* gui = dynamic_cast<vst2::Vst2Editor*>(vst2::AudioEffect::fromAeffect(record_)->getEditor());
    return gui != nullptr ? &gui->gui() : nullptr;
  }
  guikit::Frame* frame() const {
    auto* gui = dynamic_cast<vst2::Vst2Editor*>(vst2::AudioEffect::fromAeffect(record_)->getEditor());
    return gui != nullptr ? gui->getFrame() : nullptr;
  }

  // The calls about parameter edits (automation and the edit brackets), in order.
  std::vector<HostCall> editCalls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    std::vector<HostCall> edits;
    for (const HostCall& call : calls_) {
      if (call.opcode == vst2::audioMasterAutomate || call.opcode == vst2::audioMasterBeginEdit ||
          call.opcode == vst2::audioMasterEndEdit)
        edits.push_back(call);
    }
    return edits;
  }
  // Every call so far, in order.
  std::vector<HostCall> calls() const {
    std::lock_guard<std::mutex> lock(callsMutex_);
    return calls_;
  }
  void clearCalls() {
    std::lock_guard<std::mutex> lock(callsMutex_);
    calls_.clear();
  }

 private:
  static std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::map<const AEffect*, InProcessEffect*>& registry() {
    static std::map<const AEffect*, InProcessEffect*> effects;
    return effects;
  }

  static VstIntPtr hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void*, float opt) {
    if (opcode == vst2::audioMasterVersion) return 2400;
    InProcessEffect* owner = nullptr;
    {
      std::lock_guard<std::mutex> lock(registryMutex());
      auto found = registry().find(effect);
      if (found != registry().end()) owner = found->second;
    }
    if (owner != nullptr) {
      {
        std::lock_guard<std::mutex> lock(owner->callsMutex_);
        owner->calls_.push_back(HostCall{opcode, index, opt, value});
      }
      // The host's own work inside the call, which may call the effect back.
      if (owner->reaction) owner->reaction(*owner, opcode);
    }
    return 0;
  }

  AEffect* record_ = nullptr;
  mutable std::mutex callsMutex_;
  std::vector<HostCall> calls_;
};

// Colour of a pixel without alpha: 0xRRGGBB.
inline std::uint32_t rgb(std::uint32_t argb) { return argb & 0xFFFFFFu; }

// A rectangle of pixels (0xRRGGBB), row by row.
using Pixels = std::vector<std::uint32_t>;

inline Pixels cut(const guikit::Frame::Image& image, const guikit::Rect& area) {
  Pixels pixels;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      pixels.push_back(rgb(image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)]));
  return pixels;
}

// Rows [top, top + height) of a bitmap, all its columns.
inline Pixels bitmapRows(const guikit::Bitmap& bitmap, int top, int height) {
  Pixels pixels;
  cairo_surface_t* surface = bitmap.surface();
  if (surface == nullptr) return pixels;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = top; y < top + height && y < bitmap.height(); ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * std::size_t(stride));
    for (int x = 0; x < bitmap.width(); ++x) pixels.push_back(rgb(row[x]));
  }
  return pixels;
}

}  // namespace editor::test
