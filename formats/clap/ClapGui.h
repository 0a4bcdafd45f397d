// The editor as the CLAP gui extension shows it: embedded in the host's X11
// window (its HWND on Windows), or on X11 in a floating window of its own.
// The editor is made at the first create and lives as long as the plug-in,
// so that parameter changes from any thread always find it; destroy only
// closes its window. The host's timer drives it: each tick handles the
// window's events and redraws what changed.
//
// Threads: everything here on the host's main thread, but parameterChanged,
// which comes from whatever thread changed a parameter and only hands the
// value to the editor.
#pragma once

#include "editor/EditorHost.h"
#include "editor/EnsembleEditor.h"
#include "formats/clap/ClapAbi.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace clapfmt {

class ClapPlugin;

class ClapGui : private editor::EditorHost {
 public:
  explicit ClapGui(ClapPlugin& plugin) : plugin_(plugin) {}
  ~ClapGui() override;
  ClapGui(const ClapGui&) = delete;
  ClapGui& operator=(const ClapGui&) = delete;

  static bool apiSupported(const char* api, bool floating);
  static const char* preferredApi();

  bool create(const char* api, bool floating);
  void destroy();
  // The host's scale (gui.set_scale): the editor's size from then on, unless the user chose
  // one. False for a scale that is not above 0.
  bool setScale(double scale);
  bool getSize(std::uint32_t& width, std::uint32_t& height) const;
  bool setSize(std::uint32_t width, std::uint32_t height) const;
  bool setParent(const clap_window& window);
  bool setTransient(const clap_window& window);
  void suggestTitle(const char* title);
  bool show();
  bool hide();
  void onTimer(clap_id timer);

  // [any] The editor shows `value` for `index` from its next tick on.
  void parameterChanged(std::int32_t index, float value);

 private:
  // editor::EditorHost
  float parameterValue(int index) override;
  void beginEdit(int index) override;
  void performEdit(int index, float normalised) override;
  void endEdit(int index) override;
  void displayText(int index, char* text) override;
  void idleHost() override {}
  // The editor's size changed: the host is asked for a window of it (gui.request_resize);
  // a floating window takes it at once.
  bool resizeWindow(int width, int height) override;

  bool openFloatingWindow();
  void closeFloatingWindow();
  void handleFloatingEvents();

  ClapPlugin& plugin_;
  std::unique_ptr<editor::EnsembleEditor> editor_;
  std::atomic<editor::EnsembleEditor*> shared_{nullptr};  // editor_, for other threads
  bool created_ = false;
  bool floating_ = false;
  bool hasTimer_ = false;
  clap_id timer_ = CLAP_INVALID_ID;
  // The floating window on X11: a connection of its own and a top-level window.
  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long deleteAtom_ = 0;
};

}  // namespace clapfmt
