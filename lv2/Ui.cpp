// The effect's editor as an LV2 UI: the very same EnsembleEditor and GUI kit
// as in the VST 2 module, embedded in the host's parent window (ui:parent)
// and driven by the host's idle calls (ui:idleInterface).
//
// The editor talks to an effect through the VST 2 layer's operations. Here
// that effect is UiParameters: it keeps the 14 normalised values the ports
// last showed, answers the display texts with the effect's own formatting,
// and turns the editor's automation into port writes through the host (and
// its edit brackets into ui:touch, where the host offers it). The DSP runs in
// the host, apart from this.
//
// Threads: everything runs on the host's UI thread.
#include "core/EnsembleProgram.h"
#include "core/Parameters.h"
#include "editor/EnsembleEditor.h"
#include "guikit/Frame.h"
#include "lv2/Ports.h"
#include "vst2/AudioEffect.h"

#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace lv2 {
namespace {

class UiParameters : public vst2::AudioEffectX {
 public:
  UiParameters(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
      : AudioEffectX(hostCallback, 1, core::kNumParameters),
        write_(write),
        controller_(controller),
        touch_(touch) {
    const core::EnsembleProgram defaults;
    for (VstInt32 index = 0; index < core::kNumParameters; ++index)
      values_[index] = defaults.field(index).get();
  }

  // A value from a port, or from the editor before it is written to the port.
  void setParameter(VstInt32 index, float value) override {
    value = core::clampToUnit(value);
    if (index >= 0 && index < core::kNumParameters) values_[index] = value;
    if (editor) editor->setParameter(index, value);
  }
  float getParameter(VstInt32 index) override {
    return index >= 0 && index < core::kNumParameters ? values_[index] : 0.0f;
  }
  void getParameterName(VstInt32 index, char* text) override {
    core::writeParameterName(index, text);
  }
  void getParameterLabel(VstInt32 index, char* label) override {
    core::writeParameterLabel(index, label);
  }
  // The switches' states follow from their values, as in the effect.
  void getParameterDisplay(VstInt32 index, char* text) override {
    if (index < 0 || index >= core::kNumParameters) return;
    core::formatParameterDisplay(index, values_[index], values_[index] != 0.0f, text);
  }

  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (port >= kControlPorts || format != 0 || size < sizeof(float) || !buffer) return;
    float control;
    std::memcpy(&control, buffer, sizeof(control));
    const auto index = static_cast<VstInt32>(port);
    setParameter(index, core::normalisedFromControl(index, control));
  }

 private:
  // What the editor asks of "the host" (automation, edit brackets, idle).
  static VstIntPtr hostCallback(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr,
                                void*, float opt) {
    auto* self = static_cast<UiParameters*>(vst2::AudioEffect::fromAeffect(record));
    if (!self || index < 0 || index >= core::kNumParameters) return 0;
    const auto port = static_cast<std::uint32_t>(index);
    switch (opcode) {
      case vst2::audioMasterAutomate: {
        const float control = core::controlFromNormalised(index, opt);
        self->write_(self->controller_, port, sizeof(control), 0, &control);
        return 1;
      }
      case vst2::audioMasterBeginEdit:
      case vst2::audioMasterEndEdit:
        if (self->touch_ && self->touch_->touch)
          self->touch_->touch(self->touch_->handle, port, opcode == vst2::audioMasterBeginEdit);
        return 1;
      default:
        return 0;
    }
  }

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  const LV2UI_Touch* touch_;
  float values_[core::kNumParameters] = {};
};

const void* featureData(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* f = features; f && *f; ++f)
    if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
  return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0 || !write || !widget) return nullptr;
  void* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
  if (!parent) return nullptr;
  const auto* touch = static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch));
  const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));

  UiParameters* ui = nullptr;
  try {
    ui = new UiParameters(write, controller, touch);
    // The editor registers itself with ui, which owns it from here on.
    // Should its pictures fail to come, the registration is undone before
    // the half-built editor is gone.
    editor::EnsembleEditor* editor = nullptr;
    try {
      editor = new editor::EnsembleEditor(ui);
    } catch (...) {
      ui->setEditor(nullptr);
      throw;
    }
    if (!editor->open(parent) || !editor->getFrame() || editor->getFrame()->windowId() == 0) {
      delete ui;
      return nullptr;
    }
    const guikit::Rect& size = editor->getFrame()->getSize();
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(editor->getFrame()->windowId()));
    if (resize && resize->ui_resize)
      resize->ui_resize(resize->handle, size.right - size.left, size.bottom - size.top);
    return ui;
  } catch (...) {
    delete ui;
    return nullptr;
  }
}

// A host may clean the UI up from inside a call the UI makes into it (a port
// write or a touch, while the editor handles a window event), as a VST 2 host
// may send effClose there. The window goes at once, since the host may take its
// parent down next; the rest goes as an effect closed inside a Busy mark does:
// at once outside one, else when the outermost mark ends.
void cleanup(LV2UI_Handle handle) {
  auto* ui = static_cast<UiParameters*>(handle);
  if (vst2::EditorBase* editor = ui->getEditor()) editor->close();
  vst2::AudioEffect::closeAndDelete(ui);
}

// Each entry holds a Busy mark for as long as it uses the UI, as the VST 2
// module's dispatcher does: a cleanup from inside leaves the UI to the mark.
void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  auto* ui = static_cast<UiParameters*>(handle);
  const vst2::AudioEffect::Busy busy(ui);
  ui->portEvent(port, size, format, buffer);
}

// Window events, and redraws of what changed, at every host idle.
int idle(LV2UI_Handle handle) {
  auto* ui = static_cast<UiParameters*>(handle);
  const vst2::AudioEffect::Busy busy(ui);
  try {
    if (vst2::EditorBase* editor = ui->getEditor()) editor->idle();
  } catch (...) {
  }
  return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
  return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    std::uint32_t index) {
  return index == 0 ? &lv2::kDescriptor : nullptr;
}
