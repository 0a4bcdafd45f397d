// The progress line on a terminal: a bar, elapsed time, an estimate of the
// time left and the speed as a multiple of real time. Silent when disabled.
#pragma once

#include <chrono>
#include <cstdint>

namespace render {

class Progress {
 public:
  // totalFrames may be 0 when the length is unknown (no bar, no estimate).
  Progress(bool enabled, std::int64_t totalFrames, double sampleRate);
  ~Progress();  // clears the line, whatever way the run ends
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void update(std::int64_t doneFrames);  // redraws at most ten times a second
  void finish();                         // clears the line (once)

 private:
  void draw(std::int64_t doneFrames);
  bool enabled_;
  std::int64_t totalFrames_;
  double sampleRate_;  // Hz
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point lastDrawn_;
  bool drawn_ = false;
};

}  // namespace render
