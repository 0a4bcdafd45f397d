/*
 * Reduces audio of any length to one summary per pixel column and draws two such summaries, input
 * and output, side by side. PlotTrace takes blocks in order through add(), which updates each
 * column's extremes and energy and feeds a ring buffer; whenever the ring reaches the end of a
 * column's window, spectrumColumn() turns it into one column of colour levels. finish() supplies
 * silence for the windows still open and must run before drawing. writePlot() then lays out the
 * page with cairo, reads the finished traces and passes the picture to the PNG writer.
 */
#include "tools/render/Plot.h"

#include "tools/render/PngFile.h"

#include <cairo.h>
#include <fftw3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

namespace render {
namespace {

// Page layout, in pixels.
constexpr int kWidth = 1600;
// The column stack must fit in this: 120 + 44 + 8 + 220 + 22 + 430 = 844, which leaves 56 pixels
// for the time labels and the footer.
constexpr int kHeight = 900;
constexpr int kMargin = 24;
constexpr int kAxisWidth = 64;     // frequency and amplitude labels left of each column
constexpr int kColourBarWidth = 70;
constexpr int kColumnGap = 36;
constexpr int kHeaderTop = 18;
constexpr int kColumnTop = 120;    // below heading and caption
constexpr int kTitleHeight = 44;   // column title and details
constexpr int kWaveHeight = 220;
constexpr int kPanelGap = 22;
// Also the number of rows in a trace's levels, one per pixel, so a change alters the analysis as
// well as the drawing.
constexpr int kSpectrumHeight = 430;
constexpr double kFloorDb = -100.0;  // colour scale, dB relative to a full-scale sine
constexpr double kLowestFrequency = 20.0;  // Hz

// Components run from 0 to 1, as cairo takes them.
struct Rgb {
  double r, g, b;
};

constexpr Rgb kBackground{0.078, 0.086, 0.106};
constexpr Rgb kPanel{0.110, 0.122, 0.149};
constexpr Rgb kGrid{0.24, 0.26, 0.31};
constexpr Rgb kText{0.90, 0.91, 0.93};
constexpr Rgb kDimText{0.60, 0.63, 0.68};
constexpr Rgb kLeftColour{0.33, 0.78, 0.80};
constexpr Rgb kRightColour{0.96, 0.64, 0.36};

// A perceptually ordered dark-to-bright map for the spectrogram.
constexpr std::array<Rgb, 8> kHeatMap = {{{0.000, 0.000, 0.016},
                                          {0.157, 0.043, 0.329},
                                          {0.396, 0.082, 0.431},
                                          {0.624, 0.165, 0.388},
                                          {0.831, 0.282, 0.259},
                                          {0.961, 0.490, 0.082},
                                          {0.980, 0.757, 0.153},
                                          {0.988, 1.000, 0.643}}};

Rgb heat(double level) {  // level 0 ... 1
  level = std::clamp(level, 0.0, 1.0) * (kHeatMap.size() - 1);
  // Stops at the last but one entry so that lower + 1 exists. Level 0.5 becomes 3.5, halfway
  // between entries 3 and 4; level 1 becomes 7, which gives entry 6 with t = 1, exactly the last
  // colour.
  const std::size_t lower = std::min(kHeatMap.size() - 2, static_cast<std::size_t>(level));
  const double t = level - lower;
  const Rgb& a = kHeatMap[lower];
  const Rgb& b = kHeatMap[lower + 1];
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void colour(cairo_t* cr, const Rgb& c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// y is the baseline. alignX is the share of the text's width that lies left of x: 0 starts at x,
// 0.5 centres on it, 1 ends there.
void text(cairo_t* cr, double x, double y, const std::string& s, double size, const Rgb& c,
          double alignX = 0.0, bool bold = false) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, s.c_str(), &extents);
  colour(cr, c);
  cairo_move_to(cr, x - alignX * extents.x_advance, y);
  cairo_show_text(cr, s.c_str());
}

// The %g format drops trailing zeros: 2000 gives "2k" and 500 gives "500".
std::string frequencyLabel(double hz) {
  char label[32];
  if (hz >= 1000.0)
    std::snprintf(label, sizeof(label), "%gk", hz / 1000.0);
  else
    std::snprintf(label, sizeof(label), "%g", hz);
  return label;
}

std::string secondsLabel(double seconds, double step) {
  char label[32];
  std::snprintf(label, sizeof(label), step < 1.0 ? "%.1f s" : "%.0f s", seconds);
  return label;
}

double timeStep(double seconds) {
  const double steps[] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
  for (const double step : steps)
    if (seconds / step <= 10.0) return step;
  return 7200.0;
}

struct Geometry {
  double x, y, width, height;
};

constexpr double kColumnsWidth = kWidth - 2 * kMargin - kColourBarWidth;
// (1600 - 48 - 70 - 36 - 128) / 2 = 659 pixels. Each pixel column holds one summary and one
// spectrum, so the width fixes the size of a trace as well.
constexpr int kColumnWidth = static_cast<int>((kColumnsWidth - kColumnGap - 2 * kAxisWidth) / 2.0);

}  // namespace

int plotColumns() { return kColumnWidth; }

// The span is raised to at least 1 because add() divides by it. The caller should give input and
// output the same span, or their columns would cover different times.
PlotTrace::PlotTrace(double sampleRate, std::int64_t spanFrames)
    : sampleRate_(sampleRate), span_(std::max<std::int64_t>(1, spanFrames)),
      columns_(static_cast<std::size_t>(kColumnWidth)) {
  while (size_ < 16384 && size_ < sampleRate * 0.046) size_ *= 2;
  // Keeps a factor of at least ten between the lowest frequency and half the sample rate, so the
  // logarithmic axis does not collapse at very low rates.
  lowest_ = std::min(kLowestFrequency, sampleRate / 2.0 / 10.0);
  window_.resize(static_cast<std::size_t>(size_));
  // A Hann window, sampled at the middle of each step so that it is symmetrical. It fades the
  // frame's ends, which would otherwise smear energy across the spectrum.
  for (int i = 0; i < size_; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / size_));
  history_.assign(static_cast<std::size_t>(size_), 0.0f);
  // Column c's window is centred on (c + 0.5) x span / columns; it is taken
  // once the signal has reached the window's end.
  windowEnds_.resize(columns_.size());
  // With a span of 659000 frames and a window of 2048, column 0 is centred on 500 and ends at 500
  // - 1024 + 2048 = 1524. The ends do not decrease from column to column, so a single counter,
  // nextSpectrum_, is enough to know what is due.
  for (int column = 0; column < kColumnWidth; ++column) {
    const double centre = (column + 0.5) * static_cast<double>(span_) / kColumnWidth;
    windowEnds_[column] = static_cast<std::int64_t>(centre) - size_ / 2 + size_;
  }
  // Stored row by row, top row first; spectrumColumn() fills it a column at a time.
  levels_.assign(static_cast<std::size_t>(kColumnWidth) * kSpectrumHeight, 0.0f);
  // A real transform of size_ samples has size_ / 2 + 1 distinct bins, from 0 Hz to half the
  // sample rate.
  power_.resize(static_cast<std::size_t>(size_ / 2 + 1));
  frame_ = fftwf_alloc_real(static_cast<std::size_t>(size_));
  auto* spectrum = fftwf_alloc_complex(static_cast<std::size_t>(size_ / 2 + 1));
  spectrum_ = spectrum;
  // The plan is bound to these two buffers, so each transform must go through frame_ and
  // spectrum_. FFTW_ESTIMATE skips the timing runs and picks a plan quickly.
  plan_ = fftwf_plan_dft_r2c_1d(size_, frame_, spectrum, FFTW_ESTIMATE);
  // Windows that end before the signal starts see only silence.
  while (nextSpectrum_ < kColumnWidth && windowEnds_[nextSpectrum_] <= 0) spectrumColumn(nextSpectrum_++);
}

PlotTrace::~PlotTrace() {
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  // Memory from fftwf_alloc_* must go back through fftwf_free(), not delete or free().
  fftwf_free(static_cast<fftwf_complex*>(spectrum_));
  fftwf_free(frame_);
}

void PlotTrace::add(const float* left, const float* right, std::int64_t frames) {
  const std::int64_t columns = kColumnWidth;
  for (std::int64_t i = 0; i < frames; ++i) {
    // Position in the whole signal, not in this block, so the result does not depend on how the
    // audio is cut into blocks.
    const std::int64_t at = frames_ + i;
    const float sample[2] = {left[i], right[i]};
    // The columns this frame falls in: one, or several when the span is
    // shorter than the picture is wide.
    std::int64_t first = std::min(columns - 1, at * columns / span_);
    // With a span of 100 frames and 659 columns, frame 0 covers columns 0 to 6 and frame 1 columns
    // 6 to 13, so no gaps appear. With 659000 frames, frames 0 to 999 all fall in column 0. Frames
    // beyond the span are gathered in the last column.
    const std::int64_t last = std::min(columns - 1, std::max(first, ((at + 1) * columns - 1) / span_));
    for (std::int64_t c = first; c <= last; ++c) {
      Column& column = columns_[static_cast<std::size_t>(c)];
      for (int lane = 0; lane < 2; ++lane) {
        column.low[lane] = std::min(column.low[lane], sample[lane]);
        column.high[lane] = std::max(column.high[lane], sample[lane]);
        // Only the sum of squares is kept; drawWaveform() divides it by the count and takes the
        // root.
        column.energy[lane] += static_cast<double>(sample[lane]) * sample[lane];
      }
      ++column.count;
    }
    peak_ = std::max({peak_, std::fabs(sample[0]), std::fabs(sample[1])});
    // The ring holds the last size_ samples of the mono mean, each at its position modulo size_.
    history_[static_cast<std::size_t>(at % size_)] = 0.5f * (sample[0] + sample[1]);
    ringCount_ = at + 1;
    // Must run inside the sample loop: the ring is exactly one window long, so the next sample
    // would overwrite the oldest one this spectrum needs. It is a loop because several columns can
    // end at the same frame when the span is short.
    while (nextSpectrum_ < kColumnWidth && windowEnds_[nextSpectrum_] <= ringCount_)
      spectrumColumn(nextSpectrum_++);
  }
  // Advanced after the loop, since `at` counts from its old value.
  frames_ += frames;
}

void PlotTrace::finish() {
  // Past the end the signal is silent.
  while (nextSpectrum_ < kColumnWidth) {
    const std::int64_t end = windowEnds_[nextSpectrum_];
    // When the gap is a whole window or more, nothing of the signal is left in view, so the ring
    // is cleared in one go instead of being stepped through zero by zero.
    if (end - ringCount_ >= size_) {
      std::fill(history_.begin(), history_.end(), 0.0f);
      ringCount_ = end;
    }
    // Writes zeros over the oldest samples up to the window's end. frames_ is left alone, so the
    // silence does not count as signal.
    for (; ringCount_ < end; ++ringCount_) history_[static_cast<std::size_t>(ringCount_ % size_)] = 0.0f;
    spectrumColumn(nextSpectrum_++);
  }
}

// One column of the log-frequency spectrogram of the channels' mean, from the
// window that ends at the newest sample in the ring, as levels 0 ... 1 of the colour scale.
void PlotTrace::spectrumColumn(int column) {
  // The ring must hold exactly the samples up to this end; both callers advance ringCount_ before
  // they come here.
  const std::int64_t end = windowEnds_[column];
  const std::int64_t start = end - size_;
  for (int i = 0; i < size_; ++i) {
    const std::int64_t at = start + i;
    // A window near the beginning reaches back before the first sample; those positions count as
    // silence and must not index the ring.
    const float sample = at >= 0 ? history_[static_cast<std::size_t>(at % size_)] : 0.0f;
    frame_[i] = sample * window_[i];
  }
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  const auto* spectrum = static_cast<const fftwf_complex*>(spectrum_);
  for (int bin = 0; bin <= size_ / 2; ++bin)
    power_[bin] = static_cast<double>(spectrum[bin][0]) * spectrum[bin][0] +
                  static_cast<double>(spectrum[bin][1]) * spectrum[bin][1];
  // A full-scale sine through the Hann window peaks at size / 4.
  const double reference = (size_ / 4.0) * (size_ / 4.0);
  const double nyquist = sampleRate_ / 2.0;
  const double binWidth = sampleRate_ / size_;
  const int rows = kSpectrumHeight;
  for (int row = 0; row < rows; ++row) {
    // Row 0 is the top, the highest frequency.
    const double upper = lowest_ * std::pow(nyquist / lowest_, 1.0 - static_cast<double>(row) / rows);
    const double lower =
        lowest_ * std::pow(nyquist / lowest_, 1.0 - static_cast<double>(row + 1) / rows);
    const int first = std::clamp(static_cast<int>(std::floor(lower / binWidth)), 0, size_ / 2);
    const int last = std::clamp(static_cast<int>(std::ceil(upper / binWidth)), first, size_ / 2);
    double strongest = 0.0;
    if (last - first <= 1) {
      // Narrower than a bin: interpolate between the neighbours.
      const double position = std::sqrt(lower * upper) / binWidth;
      // Limited to the last bin but one, since the next line but one reads below + 1.
      const int below = std::clamp(static_cast<int>(position), 0, size_ / 2 - 1);
      const double t = position - below;
      strongest = power_[below] * (1.0 - t) + power_[below + 1] * t;
    } else {
      // The maximum rather than the mean, so that a single tone stays visible in a high row that
      // spans many bins.
      for (int bin = first; bin <= last; ++bin) strongest = std::max(strongest, power_[bin]);
    }
    // The small addend avoids log10(0); digital silence comes out at -300 dB.
    const double db = 10.0 * std::log10(strongest / reference + 1e-30);
    // -100 dB maps to 0, -50 dB to 0.5 and 0 dB to 1. Values outside that range are stored as they
    // are and clamped by heat().
    levels_[static_cast<std::size_t>(row) * kColumnWidth + column] =
        static_cast<float>((db - kFloorDb) / -kFloorDb);
  }
}

namespace {

// The picture is painted one to one, without scaling, so the area must be kColumnWidth by
// kSpectrumHeight for the grid to line up with it.
void drawSpectrogram(cairo_t* cr, const Geometry& area, const PlotTrace& trace, double sampleRate) {
  const int columns = kColumnWidth;
  const int rows = kSpectrumHeight;
  const double nyquist = sampleRate / 2.0;
  const double lowest = trace.lowestFrequency();
  const std::vector<float>& levels = trace.levels();
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
  // Cairo requires a flush before its pixels are touched directly, and mark_dirty afterwards so
  // that it does not use stale contents.
  cairo_surface_flush(image);
  unsigned char* pixels = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int row = 0; row < rows; ++row) {
    // The stride is in bytes and may exceed the row's pixels, so the row is found on the byte
    // pointer before the cast.
    auto* line = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(row) * stride);
    for (int column = 0; column < columns; ++column) {
      const Rgb c = heat(levels[static_cast<std::size_t>(row) * columns + column]);
      // RGB24 is a native 32-bit word with red in bits 16 to 23, green below it and blue lowest.
      // Adding 0.5 rounds to the nearest step.
      line[column] = static_cast<std::uint32_t>(c.r * 255.0 + 0.5) << 16 |
                     static_cast<std::uint32_t>(c.g * 255.0 + 0.5) << 8 |
                     static_cast<std::uint32_t>(c.b * 255.0 + 0.5);
    }
  }
  cairo_surface_mark_dirty(image);
  cairo_set_source_surface(cr, image, area.x, area.y);
  cairo_paint(cr);
  cairo_surface_destroy(image);

  // Frequency grid and labels.
  const double ticks[] = {50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000};
  cairo_set_line_width(cr, 1.0);
  for (const double hz : ticks) {
    if (hz <= lowest || hz >= nyquist) continue;
    // The inverse of the row mapping in spectrumColumn(); the two must change together. With 20 Hz
    // and 22050 Hz as ends, 1000 Hz lies about 190 pixels below the top of 430.
    const double y = area.y + area.height * (1.0 - std::log(hz / lowest) / std::log(nyquist / lowest));
    colour(cr, kText, 0.18);
    // A line one pixel wide is sharp when its centre is at half a pixel; on a whole number it
    // would blur over two rows.
    cairo_move_to(cr, area.x, std::round(y) + 0.5);
    cairo_line_to(cr, area.x + area.width, std::round(y) + 0.5);
    cairo_stroke(cr);
    text(cr, area.x - 8, y + 4, frequencyLabel(hz), 11, kDimText, 1.0);
  }
  text(cr, area.x - 8, area.y - 6, "Hz", 11, kDimText, 1.0);
}

void drawWaveform(cairo_t* cr, const Geometry& area, const PlotTrace& trace) {
  colour(cr, kPanel);
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  cairo_fill(cr);
  const int columns = kColumnWidth;
  const double laneHeight = area.height / 2.0;
  const Rgb colours[2] = {kLeftColour, kRightColour};
  const char* names[2] = {"L", "R"};
  for (int lane = 0; lane < 2; ++lane) {
    const double middle = area.y + laneHeight * (lane + 0.5);
    // A lane is 110 pixels high, so full scale reaches 50.6 pixels to either side and leaves a
    // small gap between the lanes.
    const double scale = laneHeight * 0.46;
    // Grid: centre line and half scale.
    cairo_set_line_width(cr, 1.0);
    colour(cr, kGrid);
    cairo_move_to(cr, area.x, std::round(middle) + 0.5);
    cairo_line_to(cr, area.x + area.width, std::round(middle) + 0.5);
    cairo_stroke(cr);
    colour(cr, kGrid, 0.5);
    for (const double level : {-0.5, 0.5}) {
      cairo_move_to(cr, area.x, std::round(middle - level * scale) + 0.5);
      cairo_line_to(cr, area.x + area.width, std::round(middle - level * scale) + 0.5);
    }
    cairo_stroke(cr);
    for (int column = 0; column < columns; ++column) {
      const PlotTrace::Column& summary = trace.columns()[static_cast<std::size_t>(column)];
      // No frame fell in this column, for instance after the end of a shorter signal. Its extremes
      // mean nothing and the RMS below would divide by zero.
      if (summary.count == 0) continue;
      const float low = summary.low[lane];
      const float high = summary.high[lane];
      const double rms = std::sqrt(summary.energy[lane] / static_cast<double>(summary.count));
      const double x = area.x + column;
      colour(cr, colours[lane], 0.45);
      // Spans from the highest to the lowest sample, cut at full scale. The minimum height of one
      // pixel keeps silence visible as a line.
      cairo_rectangle(cr, x, middle - std::min(1.0f, high) * scale, 1.0,
                      std::max(1.0, (std::min(1.0f, high) - std::max(-1.0f, low)) * scale));
      cairo_fill(cr);
      colour(cr, colours[lane], 0.95);
      const double r = std::min(1.0, rms);
      // Drawn over the peak bar and centred on the middle line. An RMS of 0.5 reaches 25.3 pixels
      // up and down.
      cairo_rectangle(cr, x, middle - r * scale, 1.0, std::max(1.0, 2.0 * r * scale));
      cairo_fill(cr);
    }
    text(cr, area.x - 8, middle + 5, names[lane], 13, colours[lane], 1.0, true);
    text(cr, area.x - 8, middle - scale * 0.5 + 4, "+.5", 9, kDimText, 1.0);
    text(cr, area.x - 8, middle + scale * 0.5 + 4, "-.5", 9, kDimText, 1.0);
  }
}

void drawTimeAxis(cairo_t* cr, const Geometry& area, double seconds) {
  const double step = timeStep(seconds);
  cairo_set_line_width(cr, 1.0);
  // The tiny allowance keeps the last tick when repeated addition has pushed t slightly past the
  // end.
  for (double t = 0.0; t <= seconds + 1e-9; t += step) {
    const double x = std::round(area.x + area.width * t / seconds) + 0.5;
    colour(cr, kDimText);
    cairo_move_to(cr, x, area.y);
    cairo_line_to(cr, x, area.y + 5);
    cairo_stroke(cr);
    // The label at zero starts at the tick, so it does not reach left into the axis margin; the
    // others are centred.
    text(cr, x, area.y + 18, secondsLabel(t, step), 11, kDimText, t == 0.0 ? 0.0 : 0.5);
  }
}

double peakDb(const PlotTrace& trace) {
  const float peak = trace.peak();
  // A peak of 0.5 gives about -6.0 dB. Silence gives minus infinity, which drawColumn() recognises
  // and prints as "silent".
  return peak > 0.0f ? 20.0 * std::log10(peak) : -INFINITY;
}

void drawColumn(cairo_t* cr, double x, double width, const PlotSignal& signal,
                std::int64_t spanFrames, double sampleRate, double inputEnd) {
  const double seconds = static_cast<double>(spanFrames) / sampleRate;
  text(cr, x, kColumnTop + 18, signal.title, 18, kText, 0.0, true);
  char peak[64];
  const double db = peakDb(*signal.trace);
  if (std::isfinite(db))
    std::snprintf(peak, sizeof(peak), "   peak %.1f dBFS", db);
  else
    std::snprintf(peak, sizeof(peak), "   silent");
  text(cr, x, kColumnTop + 38, signal.details + peak, 12, kDimText);

  const Geometry wave{x, kColumnTop + kTitleHeight + 8.0, width, kWaveHeight};
  drawWaveform(cr, wave, *signal.trace);
  const Geometry spectrum{x, wave.y + wave.height + kPanelGap, width, kSpectrumHeight};
  drawSpectrogram(cr, spectrum, *signal.trace, sampleRate);
  drawTimeAxis(cr, Geometry{x, spectrum.y + spectrum.height, width, 20}, seconds);

  // Where the input ends and the tail of silence begins.
  if (inputEnd > 0.0 && inputEnd < seconds) {
    // The same time scale as the axis, so the mark stands at the same place in both columns. It is
    // left out when the input fills the whole span.
    const double endX = std::round(x + width * inputEnd / seconds) + 0.5;
    const double dashes[] = {4.0, 4.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    colour(cr, kText, 0.55);
    cairo_move_to(cr, endX, wave.y);
    cairo_line_to(cr, endX, spectrum.y + spectrum.height);
    cairo_stroke(cr);
    // The dash pattern stays in the context, so without this the lines of the next column would be
    // dashed too.
    cairo_set_dash(cr, nullptr, 0, 0.0);
    text(cr, endX + 4, wave.y + 12, "end of input", 10, kDimText);
  }
}

void drawColourBar(cairo_t* cr, double x, double top, double height) {
  const double width = 14;
  for (int i = 0; i < static_cast<int>(height); ++i) {
    // Runs from the brightest colour at the top down to the darkest, using the same map as the
    // spectrogram.
    colour(cr, heat(1.0 - i / height));
    cairo_rectangle(cr, x, top + i, width, 1.0);
    cairo_fill(cr);
  }
  for (double db = 0.0; db >= kFloorDb; db -= 20.0) {
    // Both values are negative, so the quotient runs from 0 to 1: -40 dB lies 0.4 x 430 = 172
    // pixels below the top.
    const double y = top + height * db / kFloorDb;
    char label[16];
    std::snprintf(label, sizeof(label), "%.0f", db);
    text(cr, x + width + 6, y + 4, label, 11, kDimText);
  }
  text(cr, x, top - 8, "dB", 11, kDimText);
}

}  // namespace

// Both traces must be finished. The descriptor is only passed on to writePng() and is not closed
// here; `name` goes along with it.
bool writePlot(const PlotData& data, int descriptor, const std::string& name, std::string& error) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  colour(cr, kBackground);
  cairo_paint(cr);

  text(cr, kMargin, kHeaderTop + 22, data.heading, 22, kText, 0.0, true);
  // Caption baselines fall at 66, 84 and 102. A fourth line would land on kColumnTop, close to the
  // column titles.
  double y = kHeaderTop + 48;
  for (const std::string& line : data.caption) {
    text(cr, kMargin, y, line, 12, kDimText);
    y += 18;
  }

  // Never zero, because the time axis divides by the duration.
  const std::int64_t totalFrames = std::max<std::int64_t>(1, data.spanFrames);
  const double inputEnd = static_cast<double>(data.input.trace->frames()) / data.sampleRate;
  const double columnWidth = kColumnWidth;
  const double leftX = kMargin + kAxisWidth;
  // The left column starts at 24 + 64 = 88 and the right one at 88 + 659 + 36 + 64 = 847. It ends
  // at 1506, which leaves the 70 pixels for the colour bar before the margin.
  const double rightX = leftX + columnWidth + kColumnGap + kAxisWidth;
  drawColumn(cr, leftX, columnWidth, data.input, totalFrames, data.sampleRate, inputEnd);
  drawColumn(cr, rightX, columnWidth, data.output, totalFrames, data.sampleRate, inputEnd);
  // Repeats the sum that drawColumn() builds step by step; change both, or the colour bar will no
  // longer stand level with the spectrogram.
  const double spectrumTop = kColumnTop + kTitleHeight + 8.0 + kWaveHeight + kPanelGap;
  drawColourBar(cr, rightX + columnWidth + 22, spectrumTop, kSpectrumHeight);

  text(cr, kWidth - kMargin, kHeight - 12,
       "waveform: peak (light) and RMS (bright) per pixel   spectrogram: mean of L and R, "
       "Hann window, dB relative to a full-scale sine",
       11, kDimText, 1.0);

  // Drawing ends here, but the surface holds the pixels and must live until writePng() has read
  // them.
  cairo_destroy(cr);
  const bool written = writePng(surface, descriptor, name, error);
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace render
