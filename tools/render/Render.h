// Putting a sound file through the effect: the whole job of one renderer run,
// from the input file to the committed output files.
#pragma once

#include "tools/render/ParameterKeys.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

namespace render {

struct RenderOptions {
  std::string modulePath;
  int program = -1;               // -1: keep the effect's current program
  std::vector<Setting> settings;  // applied in order, after the program
  int blockFrames = 512;          // frames per processReplacing call
  double tailSeconds = -1.0;      // silence appended; negative: EffectSession's default
  int container = 0;              // libsndfile container; 0: from the output name or the input
  bool floatSamples = false;      // write 32-bit float samples
  std::string snapshotPath;       // editor picture, or empty
  double snapshotScale = 1.0;     // its scale: 1, 1.5 or 2 (600 x 100 at 1)
  std::string plotPath;           // input/output picture, or empty
  bool progress = false;          // draw the progress line on stderr
  bool quiet = false;             // no notes or warnings
  std::string inputName;          // what the plot calls the input; empty: its file name
};

struct RenderReport {
  double audioSeconds = 0.0;  // rendered, tail included
  double wallSeconds = 0.0;   // spent reading, processing and writing the audio
  float peak = 0.0f;          // the output's largest magnitude
  std::int64_t clipped = 0;   // output samples beyond full scale in an integer format
};

// Renders `input` into `output` (and the pictures asked for); "-" for either
// is standard input or output. Every output file appears complete or not at
// all. Answers false and says why in `error`; notes and the clipping warning
// go to stderr unless options.quiet.
bool renderFile(const std::string& input, const std::string& output, const RenderOptions& options,
                RenderReport& report, std::string& error);

// Loads the effect, applies program and settings and prints its table.
bool listParameters(const RenderOptions& options, std::string& error);

// Loads the effect, applies program and settings and writes the editor picture.
bool writeSnapshotOnly(const RenderOptions& options, std::string& error);

// Set by SIGINT, SIGTERM or SIGHUP; the render stops at the next block, and
// nothing that is not complete is committed.
extern volatile std::sig_atomic_t stopRequested;

}  // namespace render
