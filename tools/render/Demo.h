// The demonstration: a short phrase of bright chords, put through the effect,
// with the editor picture and the comparison plot, all in one folder.
#pragma once

#include "tools/render/Render.h"

#include <string>
#include <vector>

namespace render {

inline constexpr int kDemoSampleRate = 44100;  // Hz

// The dry phrase, mono, peaking at -3 dBFS.
std::vector<float> synthesizeDemoPhrase(int sampleRate);

// Writes dry.wav, wet.wav, editor.png (when this build has the editor) and
// plot.png into `folder`, creating it, and prints where they are and how fast
// the effect ran.
bool runDemo(const std::string& folder, const RenderOptions& options, std::string& error);

}  // namespace render
