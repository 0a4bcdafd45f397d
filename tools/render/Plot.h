// The picture of what the effect did: input and output side by side, each
// as a waveform envelope per channel above a spectrogram, on one time axis
// and one colour scale, drawn with cairo into a PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace render {

// The picture's columns of time: one per pixel of a waveform or spectrogram.
int plotColumns();

// One signal, reduced as it streams past to what the picture shows of it:
// per pixel column the waveform's extremes and energy for each channel, and
// the spectrogram's column. Memory does not grow with the signal's length.
class PlotTrace {
 public:
  // `spanFrames`: the frames the time axis spans (the longer signal's length).
  PlotTrace(double sampleRate, std::int64_t spanFrames);
  ~PlotTrace();
  PlotTrace(const PlotTrace&) = delete;
  PlotTrace& operator=(const PlotTrace&) = delete;

  void add(const float* left, const float* right, std::int64_t frames);
  // Completes the spectrogram columns whose windows reach past the signal's end.
  void finish();

  std::int64_t frames() const { return frames_; }
  float peak() const { return peak_; }

  struct Column {
    float low[2] = {0.0f, 0.0f};  // per channel
    float high[2] = {0.0f, 0.0f};
    double energy[2] = {0.0, 0.0};
    std::int64_t count = 0;
  };
  const std::vector<Column>& columns() const { return columns_; }
  // Spectrogram levels 0 ... 1, row-major, row 0 at the highest frequency.
  const std::vector<float>& levels() const { return levels_; }
  double lowestFrequency() const { return lowest_; }

 private:
  void spectrumColumn(int column);
  double sampleRate_;
  std::int64_t span_;
  std::int64_t frames_ = 0;
  float peak_ = 0.0f;
  std::vector<Column> columns_;
  // Spectrogram: a window of `size_` mono samples per column, centred on it.
  int size_ = 256;
  double lowest_ = 20.0;
  std::vector<float> window_;
  std::vector<float> history_;  // the last size_ mono samples, a ring
  std::int64_t ringCount_ = 0;  // samples that went into the ring, silence after the end too
  std::vector<std::int64_t> windowEnds_;
  int nextSpectrum_ = 0;
  std::vector<float> levels_;
  std::vector<double> power_;
  float* frame_ = nullptr;
  void* spectrum_ = nullptr;
  void* plan_ = nullptr;
};

struct PlotSignal {
  std::string title;    // e.g. "Input  dry.wav"
  std::string details;  // e.g. "mono, 44100 Hz, 4.00 s"
  const PlotTrace* trace = nullptr;
};

struct PlotData {
  double sampleRate = 44100.0;  // Hz
  std::int64_t spanFrames = 1;  // frames the time axis spans
  PlotSignal input;
  PlotSignal output;
  std::string heading;               // top line
  std::vector<std::string> caption;  // lines under the heading (settings)
};

// Writes the PNG to an open file descriptor; `name` is what messages call it.
bool writePlot(const PlotData& data, int descriptor, const std::string& name, std::string& error);

}  // namespace render
