// The editor base: what the effect base knows of a plug-in's editor. The
// dispatcher's editor requests land here; a concrete editor overrides what it
// needs. All calls but setParameter come on the host's GUI thread.
#pragma once

#include "formats/vst2/aeffect.h"

namespace vst2 {

class AudioEffect;

class EditorBase {
 public:
  // An editor of `effect`, which AudioEffect::setEditor hands it to.
  explicit EditorBase(AudioEffect* effect);
  virtual ~EditorBase() = default;
  EditorBase(const EditorBase&) = delete;
  EditorBase& operator=(const EditorBase&) = delete;

  virtual bool getRect(ERect** rect) {
    *rect = &rect_;
    return true;
  }
  virtual bool open(void* parentWindow) {
    systemWindow = parentWindow;
    return true;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual void idle() {}
  virtual VstInt32 onKeyDown(VstKeyCode& /*key*/) { return -1; }
  virtual VstInt32 onKeyUp(VstKeyCode& /*key*/) { return -1; }
  virtual bool setKnobMode(VstInt32 /*mode*/) { return false; }
  virtual bool onWheel(float /*distance*/) { return false; }
  // Parameter-change hook, called by the effect after every parameter change, on any thread.
  virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}

  AudioEffect* getEffect() const { return effect; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
  ERect rect_{0, 0, 0, 0};
};

}  // namespace vst2
