/*
 * Synthesizes a short chord phrase, runs it through the effect and leaves the dry and wet sound, a
 * plot and an editor picture in one folder. The phrase is summed note by note into a single mono
 * buffer, then scaled to a fixed peak. The dry file is written and closed under a temporary path,
 * rendered from there, and gets its final name only once the render has succeeded. The first step
 * that fails ends the run with false.
 */
#include "tools/render/Demo.h"

#include "tools/render/PendingFile.h"
#include "tools/render/Snapshot.h"
#include "tools/render/SoundFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace render {
namespace {

struct Chord {
  double seconds;  // length, release included
  int notes[4];    // MIDI note numbers
};

// C - A minor - F - G - C, a bar's worth each, the last one left to ring.
constexpr Chord kPhrase[] = {
    {0.75, {48, 60, 64, 67}}, {0.75, {45, 57, 60, 64}}, {0.75, {41, 57, 60, 65}},
    {0.75, {43, 55, 59, 62}}, {1.60, {48, 60, 64, 72}},
};

// Equal temperament around note 69 at 440 Hz: twelve notes down halve the frequency, so 57 gives
// 220 Hz.
double noteFrequency(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A sawtooth made of every harmonic below 0.45 x the sample rate, so that
// nothing folds back: sin(k x) for all k by the Chebyshev recurrence
// sin(k x) = 2 cos(x) sin((k - 1) x) - sin((k - 2) x).
void addSaw(std::vector<float>& out, std::size_t start, std::size_t length, double frequency,
            double sampleRate, double gain) {
  // At 44100 Hz a 440 Hz note gets 45 harmonics (19845 / 440 = 45.1). The minimum of 1 keeps the
  // fundamental of a very high note.
  const int harmonics = std::max(1, static_cast<int>(0.45 * sampleRate / frequency));
  const double step = 2.0 * M_PI * frequency / sampleRate;
  const double attack = 0.008 * sampleRate;   // frames
  const double release = 0.12 * sampleRate;   // frames
  // The second bound keeps a note that would run past the buffer from writing outside it.
  for (std::size_t i = 0; i < length && start + i < out.size(); ++i) {
    const double x = step * static_cast<double>(i);
    const double twiceCos = 2.0 * std::cos(x);
    // Seeds the recurrence with sin(0) and sin(x); the first pass then yields 2 cos(x) sin(x) =
    // sin(2x).
    double previous = 0.0, current = std::sin(x), sum = 0.0;
    for (int k = 1; k <= harmonics; ++k) {
      sum += current / k;
      const double next = twiceCos * current - previous;
      previous = current;
      current = next;
    }
    // Fast attack, a gentle fall to two thirds, and a release at the end.
    const double t = static_cast<double>(i);
    double envelope = std::min(1.0, t / attack) * (0.67 + 0.33 * std::exp(-t / (0.25 * sampleRate)));
    const double untilEnd = static_cast<double>(length - i);
    // untilEnd runs down to 1, not 0, so the last frame is almost silent and the next chord starts
    // without a click.
    if (untilEnd < release) envelope *= untilEnd / release;
    // Adds to what is there, so the notes of a chord mix; the buffer must start out zeroed.
    out[start + i] += static_cast<float>(gain * envelope * sum);
  }
}

}  // namespace

std::vector<float> synthesizeDemoPhrase(int sampleRate) {
  double total = 0.0;
  for (const Chord& chord : kPhrase) total += chord.seconds;
  std::vector<float> phrase(static_cast<std::size_t>(total * sampleRate));
  std::size_t start = 0;
  for (const Chord& chord : kPhrase) {
    const auto length = static_cast<std::size_t>(chord.seconds * sampleRate);
    // Only the lowest note of each chord in kPhrase is below 50, so the bass gets the higher gain.
    for (const int note : chord.notes)
      addSaw(phrase, start, length, noteFrequency(note), sampleRate, note < 50 ? 0.9 : 0.6);
    start += length;
  }
  // Overlapping notes can sum beyond 1, so the phrase is scaled to a peak of 0.7071, about 3 dB
  // below full scale. A silent phrase gets gain 0 instead of a division by zero.
  float peak = 0.0f;
  for (const float s : phrase) peak = std::max(peak, std::fabs(s));
  const float gain = peak > 0.0f ? 0.7071f / peak : 0.0f;
  for (float& s : phrase) s *= gain;
  return phrase;
}

bool runDemo(const std::string& folder, const RenderOptions& options, std::string& error) {
  std::error_code failure;
  // A folder that already exists is no failure, so the demo can run again in the same place.
  std::filesystem::create_directories(folder, failure);
  if (failure) {
    error = "cannot create the folder " + folder + ": " + failure.message();
    return false;
  }
  const std::string base = folder.back() == '/' ? folder : folder + "/";
  const std::string dry = base + "dry.wav";
  const std::string wet = base + "wet.wav";

  const std::vector<float> phrase = synthesizeDemoPhrase(kDemoSampleRate);
  // The dry file stays pending until the wet one is done: an interrupted demo
  // leaves nothing.
  auto dryFile = PendingFile::create(dry, error);
  if (!dryFile) return false;
  auto writer = SoundWriter::open(dryFile->descriptor(), dry, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                                  kDemoSampleRate, 1, {},
                                  static_cast<std::int64_t>(phrase.size()), error);
  // The order matters: the writer uses dryFile's descriptor, so it has to close before the file is
  // finished, and both come before the render reads it.
  if (!writer || !writer->write(phrase.data(), static_cast<std::int64_t>(phrase.size()), error) ||
      !writer->close(error) || !dryFile->finish(error))
    return false;

  // Works on a copy: the caller's effect settings carry over, while the output format and paths
  // are replaced to suit the demo's fixed file names.
  RenderOptions wetOptions = options;
  wetOptions.container = 0;
  wetOptions.floatSamples = false;
  wetOptions.plotPath = base + "plot.png";
  wetOptions.snapshotPath = base + "editor.png";
  wetOptions.inputName = "dry.wav";
  RenderReport report;
  // Reads the temporary path because dry.wav does not have its final name until the commit below.
  if (!renderFile(dryFile->temporaryPath(), wet, wetOptions, report, error)) return false;
  if (!dryFile->commit(error)) return false;

  std::printf("Quorvane Ensemble demo in %s\n", base.c_str());
  std::printf("  %-26s %.2f s of saw chords, mono, %d Hz\n", dry.c_str(),
              static_cast<double>(phrase.size()) / kDemoSampleRate, kDemoSampleRate);
  std::printf("  %-26s through the effect, tail included (%.2f s)\n", wet.c_str(),
              report.audioSeconds);
  std::printf("  %-26s the editor with these settings\n", wetOptions.snapshotPath.c_str());
  std::printf("  %-26s input and output compared\n", wetOptions.plotPath.c_str());
  std::printf("rendered %.2f s of audio in %.3f s: %.0fx real time\n", report.audioSeconds,
              report.wallSeconds,
              report.wallSeconds > 0.0 ? report.audioSeconds / report.wallSeconds : 0.0);
  return true;
}

}  // namespace render
