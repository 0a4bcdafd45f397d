#include "editor/EnsembleEditor.h"

#include "editor/Layout.h"
#include "guikit/AnimKnob.h"
#include "guikit/Font.h"
#include "guikit/Frame.h"
#include "guikit/OnOffButton.h"
#include "resources/EmbeddedResources.h"
#include "vst2/AudioEffect.h"

#include <cstring>
#include <memory>
#include <new>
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

EnsembleEditor::EnsembleEditor(vst2::AudioEffect* owner) : vst2::GuiEditor(owner) {
  registerPictures();
  background = guikit::Bitmap::fromResource(kBackgroundId);
  rect_.top = 0;
  rect_.left = 0;
  rect_.bottom = static_cast<VstInt16>(background->height());
  rect_.right = static_cast<VstInt16>(background->width());
}

EnsembleEditor::~EnsembleEditor() {
  // A host may close the effect with the window still open: take it down first.
  close();
  if (background) background->forget();
  background = nullptr;
}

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
  vst2::GuiEditor::open(parentWindow);
  if (!knobStrip) knobStrip = guikit::Bitmap::fromResource(kKnobStripId);
  if (!lightBitmap) lightBitmap = guikit::Bitmap::fromResource(kLightId);

  const guikit::Rect size{0, 0, background->width(), background->height()};
  frame = new guikit::Frame(size, parentWindow, this);
  frame->setBackground(background);

  // From here on, changes from other threads are kept for the next idle;
  // the controls start from the values read below.
  pendingMask.store(0, std::memory_order_relaxed);
  windowOpen.store(true, std::memory_order_release);

  for (const KnobPlacement& knob : kKnobs)
    addKnobWithDisplay(knob.knob, knob.index, knob.displayOffset, knob.displayWidth);
  addLights();
}

void EnsembleEditor::addKnobWithDisplay(const guikit::Rect& knobRect, int index,
                                        int displayOffset, int displayWidth) {
  const float value = effect->getParameter(index);
  auto knob = std::make_unique<guikit::AnimKnob>(knobRect, this, index, kKnobImages,
                                                 kKnobImageHeight, knobStrip, guikit::Point{0, 0});
  knob->setValue(value);
  if (index != -1) controls[static_cast<std::size_t>(index)] = knob.get();
  frame->addView(knob.get());
  knob.release();  // the frame's now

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
  frame->addView(display.get());
  display.release();
}

void EnsembleEditor::addLights() {
  guikit::Rect area{kFirstLight.x, kFirstLight.y, kFirstLight.x + lightBitmap->width(),
                    kFirstLight.y + lightBitmap->height() / 2};
  area = area.normalized();
  for (const LightPlacement& light : kLights) {
    auto button = std::make_unique<guikit::OnOffButton>(area, this, light.tag, lightBitmap);
    if (light.tag == kInverseLightTag)
      button->setValue(1.0f - effect->getParameter(kSerialModIndex));
    else
      button->setValue(effect->getParameter(light.tag));
    controls[static_cast<std::size_t>(light.entry)] = button.get();
    frame->addView(button.get());
    button.release();
    area.offset(0, kLightSpacing);
  }
}

void EnsembleEditor::close() {
  windowOpen.store(false, std::memory_order_release);
  if (frame) {
    // Destroys every control and gives back the background reference; from
    // inside the frame's own event handling, once that handling is over.
    frame->close();
    frame = nullptr;
  }
  controls.fill(nullptr);
  displays.fill(nullptr);
  if (knobStrip) knobStrip->forget();
  if (lightBitmap) lightBitmap->forget();
  knobStrip = nullptr;
  lightBitmap = nullptr;
  vst2::GuiEditor::close();
}

void EnsembleEditor::setParameter(VstInt32 index, float value) {
  if (!windowOpen.load(std::memory_order_acquire) || index < 0 || index >= kParameterCount)
    return;
  pendingValues[static_cast<std::size_t>(index)].store(value, std::memory_order_relaxed);
  pendingMask.fetch_or(1u << index, std::memory_order_release);
  postUpdate();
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
  // The host hears of the change and may answer with any request (see GuiEditor).
  const vst2::AudioEffect::Busy busy(effect);
  const int tag = control->getTag();
  const float value = control->getValue();
  if (tag == kInverseLightTag)
    effect->setParameterAutomated(kSerialModIndex, 1.0f - value);
  else
    effect->setParameterAutomated(tag, value);
  control->update(context);
}

void EnsembleEditor::displayText(VstInt32 index, char* text) {
  // The display's buffer holds 256 characters; the texts are far shorter.
  constexpr std::size_t kTextSize = 256;
  effect->getParameterDisplay(index, text);
  char label[16];
  std::memset(label, 0, sizeof(label));
  effect->getParameterLabel(index, label);
  label[sizeof(label) - 1] = 0;
  const std::size_t length = ::strnlen(text, kTextSize - 1);
  std::size_t room = kTextSize - 1 - length;
  std::size_t labelLength = std::strlen(label);
  if (labelLength > room) labelLength = room;
  std::memcpy(text + length, label, labelLength);
  text[length + labelLength] = 0;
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
