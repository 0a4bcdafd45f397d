// The picture of what the effect did: input and output side by side, each
// as a waveform envelope per channel above a spectrogram, on one time axis
// and one colour scale, drawn with cairo into a PNG file.
#pragma once

#include <string>
#include <vector>

namespace render {

struct PlotSignal {
  std::string title;          // e.g. "Input  dry.wav"
  std::string details;        // e.g. "mono, 44100 Hz, 4.00 s"
  std::vector<float> left;    // samples, full scale = 1
  std::vector<float> right;   // as long as left
};

struct PlotData {
  double sampleRate = 44100.0;       // Hz
  PlotSignal input;
  PlotSignal output;
  std::string heading;               // top line
  std::vector<std::string> caption;  // lines under the heading (settings)
};

// Writes the PNG to an open file descriptor.
bool writePlot(const PlotData& data, int descriptor, std::string& error);

}  // namespace render
