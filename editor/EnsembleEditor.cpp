#include "editor/EnsembleEditor.h"

#include "editor/Layout.h"
#include "editor/ScalePreference.h"
#include "guikit/AnimKnob.h"
#include "guikit/Font.h"
#include "guikit/Frame.h"
#include "guikit/OnOffButton.h"
#include "resources/EmbeddedResources.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace editor {
namespace {

constexpr int kValueFont = 6;  // Arial, 9 pixels
constexpr guikit::Color kDisplayText{0, 255, 0, 255};
constexpr guikit::Color kDisplayBack{9, 92, 81, 255};
constexpr guikit::Color kDisplayFrame{0, 0, 0, 255};

// The pictures compiled into the module, as the kit looks them up: handed to
// the kit once, by the first editor built, whatever thread builds it. On Windows
// they are the module's bitmap resources, which the kit finds without a table.
void registerPictures() {
#if !defined(_WIN32)
  static const std::vector<guikit::Resource> table = [] {
    std::vector<guikit::Resource> entries;
    for (std::size_t i = 0; i < resources::embeddedFileCount(); ++i) {
      const resources::EmbeddedFile& file = resources::embeddedFiles()[i];
      entries.push_back(guikit::Resource{file.id, file.data, file.size});
    }
    return entries;
  }();
  static const bool registered = (guikit::setResourceTable(table.data(), table.size()), true);
  (void)registered;
#endif
}

}  // namespace

TaggedParamDisplay::TaggedParamDisplay(const guikit::Rect& size, int index)
    : guikit::ParamDisplay(size, nullptr, 0) {
  setTag(index);
}

TaggedParamDisplay::~TaggedParamDisplay() = default;

void displayTextCallback(float /*value*/, char* text, void* userData) {
  auto* display = static_cast<TaggedParamDisplay*>(userData);
  guikit::Frame* frame = display->getFrame();
  auto* owner = frame ? dynamic_cast<EnsembleEditor*>(frame->getOwner()) : nullptr;
  if (owner) owner->displayText(display->getTag(), text);
}

EnsembleEditor::EnsembleEditor(EditorHost& owner) : host(owner) {
  registerPictures();
  // The module's pictures, kept: the size below and every open decode nothing that
  // another editor of the module already holds.
  keepPictures(1.0);
  const auto background = guikit::Bitmap::fromResource(kBackgroundId);
  size = guikit::Rect{0, 0, background->width(), background->height()};
}

void EnsembleEditor::keepPictures(double scale) {
  const int percent = nearestScalePercent(scale);
  for (const int id : {kBackgroundId, kKnobStripId, kLightId}) {
    guikit::SharedPicture picture =
        guikit::sharedResourcePicture(guikit::scaledResourceId(id, percent));
    if (!picture) continue;
    bool kept = false;
    for (const guikit::SharedPicture& known : keptPictures) kept = kept || known == picture;
    if (!kept) keptPictures.push_back(std::move(picture));
  }
}

EnsembleEditor::~EnsembleEditor() {
  // A host may close the plug-in with the window still open: take it down first.
  close();
}

int EnsembleEditor::width() const { return guikit::toDevice(size.width(), scale_); }
int EnsembleEditor::height() const { return guikit::toDevice(size.height(), scale_); }

void EnsembleEditor::setScale(double scale) { applyScale(nearestScalePercent(scale) / 100.0); }

void EnsembleEditor::setHostScale(double scale) {
  if (!(scale > 0.0)) return;
  hostScale_ = scale;
  if (userPercent_ != 0) return;
  // Closed, the size the host reads next is the one it asked for; the open decides anew.
  if (frame)
    applyScale(nearestScalePercent(scale) / 100.0);
  else
    scale_ = nearestScalePercent(scale) / 100.0;
}

void EnsembleEditor::chooseScale(int percent) {
  percent = nearestScalePercent(percent / 100.0);
  userPercent_ = percent;
  saveScalePreference(percent);
  applyScale(percent / 100.0);
}

double EnsembleEditor::scaleForOpen(void* parentWindow) {
  // Offscreen: the size a tool or test set, nothing of the user's or the desktop's.
  if (parentWindow == nullptr) return scale_;
  userPercent_ = loadScalePreference();
  if (userPercent_ != 0) return userPercent_ / 100.0;
  if (hostScale_ > 0.0) return nearestScalePercent(hostScale_) / 100.0;
  return nearestScalePercent(guikit::platformScale(parentWindow)) / 100.0;
}

void EnsembleEditor::applyScale(double scale) {
  if (scale == scale_) return;
  scale_ = scale;
  if (!frame) return;
  const EditorHost::Hold hold(host);
  // Out of memory the pictures are not kept, and the bitmaps decode them as they draw.
  try {
    keepPictures(scale_);
  } catch (...) {
  }
  frame->setScale(scale_);
  host.resizeWindow(width(), height());
}

void EnsembleEditor::backgroundPressed(guikit::Point where, unsigned buttons) {
  if ((buttons & guikit::kRButton) == 0 || !frame) return;
  std::vector<std::string> items;
  int checked = -1;
  for (const int percent : kScalePercents) {
    if (percent == static_cast<int>(scale_ * 100.0 + 0.5)) checked = static_cast<int>(items.size());
    items.push_back(std::to_string(percent) + " %");
  }
  frame->popupMenu(where, std::move(items), checked,
                   [this](int item) { chooseScale(kScalePercents[item]); });
}

void EnsembleEditor::platformScaleChanged(double scale) {
  if (userPercent_ == 0 && hostScale_ == 0.0) applyScale(nearestScalePercent(scale) / 100.0);
}

void EnsembleEditor::setKnobMode(int mode) { guikit::setKnobMode(mode); }

bool EnsembleEditor::open(void* parentWindow) {
  // A second open replaces the window instead of orphaning it.
  if (frame) close();
  // Out of memory half-way, the window is taken down again and the host is
  // told that there is none; no exception reaches the host.
  try {
    build(parentWindow);
  } catch (...) {
    close();
    return false;
  }
  return true;
}

void EnsembleEditor::build(void* parentWindow) {
  updateFlag.store(true, std::memory_order_release);
  const int widthBefore = width(), heightBefore = height();
  scale_ = scaleForOpen(parentWindow);
  keepPictures(scale_);
  frame = std::make_unique<guikit::Frame>(size, parentWindow, this, scale_);
  frame->setBackground(frame->keep(guikit::Bitmap::fromResource(kBackgroundId)));
  knobStrip = frame->keep(guikit::Bitmap::fromResource(kKnobStripId));
  lightBitmap = frame->keep(guikit::Bitmap::fromResource(kLightId));

  // From here on, changes from other threads are kept for the next idle;
  // the controls start from the values read below.
  pendingMask.store(0, std::memory_order_relaxed);
  windowOpen.store(true, std::memory_order_release);

  for (const KnobPlacement& knob : kKnobs)
    addKnobWithDisplay(knob.knob, knob.index, knob.displayOffset, knob.displayWidth);
  addLights();
  // A host that asked for the size before the open gets the one chosen now.
  if (width() != widthBefore || height() != heightBefore) {
    const EditorHost::Hold hold(host);
    host.resizeWindow(width(), height());
  }
}

void EnsembleEditor::idle() {
  if (inIdleStuff) return;
  if (updateFlag.exchange(false, std::memory_order_acquire)) update();
  if (!frame) return;
  frame->handleEvents();
  if (frame) frame->idle();
}

void EnsembleEditor::addKnobWithDisplay(const guikit::Rect& knobRect, int index,
                                        int displayOffset, int displayWidth) {
  const float value = host.parameterValue(index);
  auto knob = std::make_unique<guikit::AnimKnob>(knobRect, this, index, kKnobImages,
                                                 kKnobImageHeight, knobStrip, guikit::Point{0, 0});
  knob->setValue(value);
  if (index != -1) controls[static_cast<std::size_t>(index)] = knob.get();
  frame->addView(std::move(knob));

  guikit::Rect area;
  area.left = knobRect.left + displayOffset;
  area.top = knobRect.top + kKnobImageHeight;
  area.right = area.left + displayWidth;
  area.bottom = knobRect.top + kKnobImageHeight + kDisplayHeight;
  auto display = std::make_unique<TaggedParamDisplay>(area, index);
  display->setHoriAlign(guikit::HoriAlign::right);
  display->setFont(guikit::stockFont(kValueFont));
  display->setFontColor(kDisplayText);
  display->setBackColor(kDisplayBack);
  display->setFrameColor(kDisplayFrame);
  display->setStringConvert(displayTextCallback, display.get());
  display->setValue(value);
  if (index != -1) displays[static_cast<std::size_t>(index)] = display.get();
  frame->addView(std::move(display));
}

void EnsembleEditor::addLights() {
  guikit::Rect area{kFirstLight.x, kFirstLight.y, kFirstLight.x + lightBitmap->width(),
                    kFirstLight.y + lightBitmap->height() / 2};
  area = area.normalized();
  for (const LightPlacement& light : kLights) {
    auto button = std::make_unique<guikit::OnOffButton>(area, this, light.tag, lightBitmap);
    if (light.tag == kInverseLightTag)
      button->setValue(1.0f - host.parameterValue(kSerialModIndex));
    else
      button->setValue(host.parameterValue(light.tag));
    controls[static_cast<std::size_t>(light.entry)] = button.get();
    frame->addView(std::move(button));
    area.offset(0, kLightSpacing);
  }
}

void EnsembleEditor::close() {
  windowOpen.store(false, std::memory_order_release);
  // Destroys every control and picture with the frame; from inside the frame's
  // own event handling, once that handling is over.
  guikit::Frame::close(std::move(frame));
  controls.fill(nullptr);
  displays.fill(nullptr);
  knobStrip = nullptr;
  lightBitmap = nullptr;
}

void EnsembleEditor::parameterChanged(int index, float value) {
  if (!windowOpen.load(std::memory_order_acquire) || index < 0 || index >= kParameterCount)
    return;
  pendingValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
  pendingMask.fetch_or(1u << index, std::memory_order_release);
  updateFlag.store(true, std::memory_order_release);
}

void EnsembleEditor::update() {
  if (!frame) return;
  const std::uint32_t changed = pendingMask.exchange(0, std::memory_order_acquire);
  for (int index = 0; index < kParameterCount; ++index) {
    if (!(changed & (1u << index))) continue;
    const float value = pendingValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
    if (guikit::Control* c = controls[static_cast<std::size_t>(index)]) c->setValue(value);
    if (TaggedParamDisplay* d = displays[static_cast<std::size_t>(index)]) d->setValue(value);
    if (index == kSerialModIndex && controls[kInverseLightEntry])
      controls[kInverseLightEntry]->setValue(1.0f - value);
    // The speed texts depend on the speed range even when their values stay.
    if (index == kSlowModIndex) {
      for (int speed : {kSpeed1Index, kSpeed2Index})
        if (TaggedParamDisplay* d = displays[static_cast<std::size_t>(speed)]) d->setDirty(true);
    }
  }
}

void EnsembleEditor::valueChanged(guikit::DrawContext* context, guikit::Control* control) {
  // The host hears of the change and may answer by closing anything: the hold
  // keeps this editor until the control is drawn.
  const EditorHost::Hold hold(host);
  const int tag = control->getTag();
  const float value = control->getValue();
  if (tag == kInverseLightTag)
    host.performEdit(kSerialModIndex, 1.0f - value);
  else
    host.performEdit(tag, value);
  control->update(context);
}

void EnsembleEditor::displayText(int index, char* text) { host.displayText(index, text); }

// Each call into the host is made inside a hold, which keeps the plug-in (and
// with it this editor) until the hold ends. The hold is the first thing made,
// so that it ends after the last use of the editor.
void EnsembleEditor::beginEdit(int tag) {
  const EditorHost::Hold hold(host);
  host.beginEdit(tag);
}

void EnsembleEditor::endEdit(int tag) {
  const EditorHost::Hold hold(host);
  host.endEdit(tag);
}

void EnsembleEditor::doIdleStuff() {
  const EditorHost::Hold hold(host);
  const auto now = std::chrono::steady_clock::now();
  if (now - lastHostIdle >= std::chrono::milliseconds(50)) {
    lastHostIdle = now;
    // A host may answer its idle by idling the editor: ignored meanwhile.
    inIdleStuff = true;
    host.idleHost();
    inIdleStuff = false;
  }
  if (updateFlag.exchange(false, std::memory_order_acquire)) update();
  if (frame) frame->idle();
}

guikit::Control* EnsembleEditor::control(int entry) const {
  if (!frame || entry < 0 || entry >= static_cast<int>(controls.size())) return nullptr;
  return controls[static_cast<std::size_t>(entry)];
}

guikit::ParamDisplay* EnsembleEditor::display(int index) const {
  if (!frame || index < 0 || index >= kParameterCount) return nullptr;
  return displays[static_cast<std::size_t>(index)];
}

}  // namespace editor
