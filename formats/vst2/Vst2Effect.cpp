/*
 * Adapts the core effect, effect_, to the VST 2 base class. Host requests that reach the virtual
 * operations are mostly forwarded to the core unchanged. Parameter changes travel the other way:
 * this object registers as the core's listener and passes each change on to the editor.
 */
#include "formats/vst2/Vst2Effect.h"

#include "formats/vst2/EditorBase.h"

#include <cstring>

namespace vst2 {

Vst2Effect::Vst2Effect(audioMasterCallback master)
    : AudioEffectX(master, core::kNumPrograms, core::kNumParameters) {
  // If the core failed to initialise, the record keeps the base defaults: one input, two outputs,
  // no capability flags and the base ID.
  if (!effect_.initFailed()) {
    setNumInputs(2);
    setNumOutputs(2);
    hasVu();
    canMono();
    canProcessReplacing();
    setUniqueID(kUniqueId);
  }
  effect_.setListener(this);
}

Vst2Effect::~Vst2Effect() {
  // The editor goes first (the base deletes it); nothing tells it of changes
  // from here on.
  effect_.setListener(nullptr);
}

void Vst2Effect::parameterChanged(std::int32_t index, float value) {
  // No editor is attached until setEditor has run, so earlier changes are dropped here.
  if (editor) editor->setParameter(index, value);
}

void Vst2Effect::setParameter(VstInt32 index, float value) { effect_.setParameter(index, value); }
float Vst2Effect::getParameter(VstInt32 index) { return effect_.getParameter(index); }

void Vst2Effect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
  effect_.process(inputs, outputs, sampleFrames);
}

void Vst2Effect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  effect_.processReplacing(inputs, outputs, sampleFrames);
}

// Host requests arrive range-checked by the base; the core ignores any other.
void Vst2Effect::setProgram(VstInt32 program) { effect_.setProgram(program); }
// The program number lives in the core; these overrides leave the base's curProgram untouched.
VstInt32 Vst2Effect::getProgram() { return effect_.getProgram(); }
void Vst2Effect::setProgramName(char* name) { effect_.setProgramName(name); }
void Vst2Effect::getProgramName(char* name) { effect_.getProgramName(name); }

void Vst2Effect::getParameterLabel(VstInt32 index, char* label) {
  effect_.getParameterLabel(index, label);
}

void Vst2Effect::getParameterDisplay(VstInt32 index, char* text) {
  effect_.getParameterDisplay(index, text);
}

void Vst2Effect::getParameterName(VstInt32 index, char* text) {
  effect_.getParameterName(index, text);
}

float Vst2Effect::getVu() {
  const float level = vuLevel;
  // Reading clears the level, so a second request with nothing new stored answers 0.
  vuLevel = 0.0f;
  return level;
}

void Vst2Effect::setSampleRate(float rate) {
  // The base's copy follows only a rate the core accepts, so after a refusal getSampleRate still
  // reports the previous one.
  if (effect_.setSampleRate(rate)) sampleRate = rate;
}

void Vst2Effect::suspend() { effect_.suspend(); }
void Vst2Effect::resume() { effect_.resume(); }

}  // namespace vst2
