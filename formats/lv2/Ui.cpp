// The effect's editor as an LV2 UI: the very same EnsembleEditor and GUI kit
// as in the VST 2 module, embedded in the host's parent window (ui:parent)
// and driven by the host's idle calls (ui:idleInterface). The host may give
// the editor's scale as the option ui:scaleFactor, at instantiation or later
// through the options interface; the window then takes the scaled size and
// the host hears of it through ui:resize.
//
// The editor's host here is Ui: it keeps the 14 normalised values the ports
// last showed, answers the display texts with the effect's own formatting,
// and turns the editor's edits into port writes through the host (and its
// edit brackets into ui:touch, where the host offers it). The DSP runs in
// the host, apart from this.
//
// Threads: everything runs on the host's UI thread.
#include "core/Parameters.h"
#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "formats/lv2/Ports.h"
#include "guikit/Frame.h"
#include "guikit/InUse.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace lv2 {
namespace {

class Ui : public editor::EditorHost {
 public:
  Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch,
     const LV2UI_Resize* resize, const LV2_URID_Map* map)
      : write_(write), controller_(controller), touch_(touch), resize_(resize) {
    if (map && map->map) {
      scaleFactorUrid_ = map->map(map->handle, LV2_UI__scaleFactor);
      floatUrid_ = map->map(map->handle, LV2_ATOM__Float);
    }
    for (std::int32_t index = 0; index < core::kNumParameters; ++index)
      values_[index] = core::kParameters[index].defaultValue;
  }

  // Throws when the editor's pictures cannot be had.
  void makeEditor() { gui_ = std::make_unique<editor::EnsembleEditor>(*this); }
  editor::EnsembleEditor* gui() const { return gui_.get(); }

  // A value from a port, or from the editor before it is written to the port.
  void setParameter(std::int32_t index, float value) {
    value = core::clampToUnit(value);
    if (index >= 0 && index < core::kNumParameters) values_[index] = value;
    if (gui_) gui_->parameterChanged(index, value);
  }

  void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    if (port >= kControlPorts || format != 0 || size < sizeof(float) || !buffer) return;
    float control;
    std::memcpy(&control, buffer, sizeof(control));
    const auto index = static_cast<std::int32_t>(port);
    setParameter(index, core::normalisedFromControl(index, control));
  }

  // editor::EditorHost
  float parameterValue(int index) override {
    return index >= 0 && index < core::kNumParameters ? values_[index] : 0.0f;
  }
  void beginEdit(int index) override { touch(index, true); }
  void endEdit(int index) override { touch(index, false); }
  void performEdit(int index, float normalised) override {
    setParameter(index, normalised);
    if (index < 0 || index >= core::kNumParameters) return;
    const float control = core::controlFromNormalised(index, normalised);
    write_(controller_, static_cast<std::uint32_t>(index), sizeof(control), 0, &control);
  }
  // The switches' states follow from their values, as in the effect.
  void displayText(int index, char* text) override {
    if (index >= 0 && index < core::kNumParameters)
      core::formatParameterDisplay(index, values_[index], values_[index] != 0.0f, text);
    char label[16] = {};
    core::writeParameterLabel(index, label);
    editor::appendLabel(text, label);
  }
  void idleHost() override {}
  bool resizeWindow(int width, int height) override {
    if (!resize_ || !resize_->ui_resize) return false;
    return resize_->ui_resize(resize_->handle, width, height) == 0;
  }

  // Options from the host: ui:scaleFactor as a float sets the editor's scale.
  // The rest are not ours; they are answered as unknown.
  std::uint32_t setOptions(const LV2_Options_Option* options) {
    std::uint32_t status = LV2_OPTIONS_SUCCESS;
    for (const LV2_Options_Option* o = options; o && o->key != 0; ++o) {
      if (scaleFactorUrid_ != 0 && o->key == scaleFactorUrid_) {
        if (o->type != floatUrid_ || o->size != sizeof(float) || !o->value) {
          status |= LV2_OPTIONS_ERR_BAD_VALUE;
          continue;
        }
        float scale;
        std::memcpy(&scale, o->value, sizeof(scale));
        if (gui_) gui_->setHostScale(scale);
      } else {
        status |= LV2_OPTIONS_ERR_BAD_KEY;
      }
    }
    return status;
  }

  // A host may clean the UI up from inside a call the UI makes into it (a
  // port write or a touch, while the editor handles a window event). Each
  // entry of the host into the UI, and each call of the editor into the
  // host, holds the UI; a cleanup inside a hold takes the window down at once
  // (the host may take its parent down next) and leaves the rest to the end
  // of the outermost hold.
  void hold() override { use_.enter(); }
  void release() override {
    if (use_.leave()) delete this;
  }
  void cleanup() {
    if (gui_) gui_->close();
    if (use_.close() == guikit::InUse::Close::now) delete this;
  }

 private:
  void touch(int index, bool grabbed) {
    if (index < 0 || index >= core::kNumParameters) return;
    if (touch_ && touch_->touch) touch_->touch(touch_->handle, static_cast<std::uint32_t>(index), grabbed);
  }

  LV2UI_Write_Function write_;
  LV2UI_Controller controller_;
  const LV2UI_Touch* touch_;
  const LV2UI_Resize* resize_;
  LV2_URID scaleFactorUrid_ = 0;  // 0: the host maps no URIs
  LV2_URID floatUrid_ = 0;
  float values_[core::kNumParameters] = {};
  std::unique_ptr<editor::EnsembleEditor> gui_;
  guikit::InUse use_;  // the holds, and the cleanup once asked for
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
  const auto* map = static_cast<const LV2_URID_Map*>(featureData(features, LV2_URID__map));
  const auto* options =
      static_cast<const LV2_Options_Option*>(featureData(features, LV2_OPTIONS__options));

  try {
    auto ui = std::make_unique<Ui>(write, controller, touch, resize, map);
    ui->makeEditor();
    editor::EnsembleEditor* gui = ui->gui();
    // The host's scale, before the window is made at it.
    if (options) ui->setOptions(options);
    if (!gui->open(parent) || !gui->getFrame() || gui->getFrame()->windowId() == 0) return nullptr;
    *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(gui->getFrame()->windowId()));
    ui->resizeWindow(gui->width(), gui->height());
    return ui.release();  // the host's handle now, given back through cleanup
  } catch (...) {
    return nullptr;
  }
}

void cleanup(LV2UI_Handle handle) { static_cast<Ui*>(handle)->cleanup(); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  auto* ui = static_cast<Ui*>(handle);
  const editor::EditorHost::Hold hold(*ui);
  ui->portEvent(port, size, format, buffer);
}

// Window events, and redraws of what changed, at every host idle.
int idle(LV2UI_Handle handle) {
  auto* ui = static_cast<Ui*>(handle);
  const editor::EditorHost::Hold hold(*ui);
  try {
    if (editor::EnsembleEditor* gui = ui->gui()) gui->idle();
  } catch (...) {
  }
  return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

// The options interface: the host changes ui:scaleFactor while the UI runs.
std::uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_UNKNOWN; }

std::uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) {
  auto* ui = static_cast<Ui*>(handle);
  const editor::EditorHost::Hold hold(*ui);
  try {
    return ui->setOptions(options);
  } catch (...) {
    return LV2_OPTIONS_ERR_UNKNOWN;
  }
}

const LV2_Options_Interface kOptions = {getOptions, setOptions};

const void* extensionData(const char* uri) {
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &kIdle;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &kOptions;
  return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace
}  // namespace lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(
    std::uint32_t index) {
  return index == 0 ? &lv2::kDescriptor : nullptr;
}
