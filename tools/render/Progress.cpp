/*
 * Keeps one line of a terminal up to date on stderr. Updates are throttled by a steady clock, and
 * drawing rebuilds the whole line from the start time and the frames done; a flag records whether
 * a line is showing, which also decides whether there is anything to clear.
 */
#include "tools/render/Progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace render {
namespace {

std::string clock(double seconds) {
  // Rounds to the nearest second: 59.6 becomes 60 and prints as 1:00.
  const long whole = static_cast<long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600)
    std::snprintf(text, sizeof(text), "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  else
    std::snprintf(text, sizeof(text), "%ld:%02ld", whole / 60, whole % 60);
  return text;
}

}  // namespace

Progress::Progress(bool enabled, std::int64_t totalFrames, double sampleRate)
    : enabled_(enabled), totalFrames_(totalFrames), sampleRate_(sampleRate),
      started_(std::chrono::steady_clock::now()), lastDrawn_(started_) {}

Progress::~Progress() { finish(); }

void Progress::update(std::int64_t doneFrames) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first update draws at once, as no line is showing yet.
  if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  draw(doneFrames);
}

void Progress::draw(std::int64_t doneFrames) {
  constexpr int kWidth = 30;
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double audio = static_cast<double>(doneFrames) / sampleRate_;
  std::string line = "\r";
  if (totalFrames_ > 0) {
    const double part = std::min(1.0, static_cast<double>(doneFrames) / totalFrames_);
    const int filled = static_cast<int>(part * kWidth);
    line.append("[").append(filled, '#').append(kWidth - filled, '.').append("]");
    char percent[16];
    std::snprintf(percent, sizeof(percent), " %3d%%", static_cast<int>(part * 100.0));
    line += percent;
  }
  line += "  " + clock(elapsed) + " elapsed";
  if (totalFrames_ > 0 && doneFrames > 0 && elapsed > 0.0) {
    // Assumes the pace so far holds: 200 of 800 frames in 10 s leaves 30 s.
    const double left = elapsed * static_cast<double>(totalFrames_ - doneFrames) / doneFrames;
    line += ", " + clock(left) + " left";
  }
  if (elapsed > 0.0 && audio > 0.0) {
    char speed[48];
    std::snprintf(speed, sizeof(speed), ", %.1fx real time", audio / elapsed);
    line += speed;
  }
  // Erases what remains of a longer previous line.
  line += "\033[K";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  drawn_ = true;
}

void Progress::finish() {
  // Makes a second call harmless, so the destructor can follow an explicit finish.
  if (!enabled_ || !drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace render
