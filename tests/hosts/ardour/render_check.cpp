// Audio side of the Ardour host test: writes the test input, puts it into the
// take files of a recorded session, and measures the renders that Ardour
// exports through the plug-in. Single-threaded command-line tool; every
// failed check prints a line starting with "FAIL" and makes the exit code 1.
//
//   render_check input OUT.wav RATE
//   render_check take INPUT.wav LEFT.wav RIGHT.wav
//   render_check copy INPUT.wav RENDER.wav GAIN [exact]
//   render_check ensemble INPUT.wav RENDER.wav DRY
//   render_check delays INPUT.wav RENDER.wav DELAY1 DELAY2
//   render_check parallel INPUT.wav RENDER.wav DELAY1 DELAY2

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Layout of the test input, in seconds: first the same noise on both channels
// (what an ensemble must spread apart), then independent noise on each channel
// (what shows a swapped or mixed channel), then silence for the tails.
constexpr double kMonoSeconds = 1.0;
constexpr double kStereoSeconds = 1.0;
constexpr double kSilenceSeconds = 0.25;
// Part of each section left out of the measurements while the delay lines fill (seconds).
constexpr double kSettleSeconds = 0.15;

struct Stereo {
  int rate = 0;
  std::vector<float> left, right;
  std::size_t frames() const { return left.size(); }
  const std::vector<float>& channel(int c) const { return c == 0 ? left : right; }
};

struct Section {
  std::size_t begin, end;  // frames
};

int failures = 0;

void fail(const std::string& what) {
  std::printf("FAIL %s\n", what.c_str());
  ++failures;
}

bool readStereo(const std::string& path, Stereo& out) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    fail("cannot read " + path + ": " + sf_strerror(nullptr));
    return false;
  }
  if (info.channels != 2) {
    fail(path + " has " + std::to_string(info.channels) + " channels, not 2");
    sf_close(file);
    return false;
  }
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 2);
  sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  out.rate = info.samplerate;
  out.left.resize(static_cast<std::size_t>(got));
  out.right.resize(static_cast<std::size_t>(got));
  for (std::size_t n = 0; n < out.left.size(); ++n) {
    out.left[n] = interleaved[2 * n];
    out.right[n] = interleaved[2 * n + 1];
  }
  return true;
}

bool writeFloatWav(const std::string& path, int rate, const std::vector<float>& interleaved,
                   int channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    fail("cannot write " + path + ": " + sf_strerror(nullptr));
    return false;
  }
  sf_count_t frames = static_cast<sf_count_t>(interleaved.size()) / channels;
  bool ok = sf_writef_float(file, interleaved.data(), frames) == frames;
  sf_close(file);
  if (!ok) fail("short write to " + path);
  return ok;
}

// Deterministic noise, low-passed so that neighbouring samples are alike: a
// delay line that glides between two whole-sample distances then keeps most of
// the correlation with its input.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  float next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    float white = static_cast<float>(state_ >> 8) / 8388608.0f - 1.0f;  // -1 ... 1
    smoothed_ += 0.25f * (white - smoothed_);
    return 0.5f * smoothed_;
  }

 private:
  std::uint32_t state_;
  float smoothed_ = 0.0f;
};

Section monoSection(int rate) {
  return {static_cast<std::size_t>(kSettleSeconds * rate),
          static_cast<std::size_t>(kMonoSeconds * rate)};
}

Section stereoSection(int rate) {
  std::size_t start = static_cast<std::size_t>(kMonoSeconds * rate);
  return {start + static_cast<std::size_t>(kSettleSeconds * rate),
          start + static_cast<std::size_t>(kStereoSeconds * rate)};
}

int makeInput(const std::string& path, int rate) {
  std::size_t mono = static_cast<std::size_t>(kMonoSeconds * rate);
  std::size_t stereo = static_cast<std::size_t>(kStereoSeconds * rate);
  std::size_t silence = static_cast<std::size_t>(kSilenceSeconds * rate);
  std::vector<float> interleaved;
  interleaved.reserve(2 * (mono + stereo + silence));
  Noise shared(0x1234567u), left(0x89abcdefu), right(0x2468ace1u);
  for (std::size_t n = 0; n < mono; ++n) {
    float x = shared.next();
    interleaved.push_back(x);
    interleaved.push_back(x);
  }
  for (std::size_t n = 0; n < stereo; ++n) {
    interleaved.push_back(left.next());
    interleaved.push_back(right.next());
  }
  interleaved.resize(interleaved.size() + 2 * silence, 0.0f);
  if (!writeFloatWav(path, rate, interleaved, 2)) return 1;
  std::printf("input %s: %zu frames at %d Hz\n", path.c_str(), interleaved.size() / 2, rate);
  return 0;
}

// Overwrites the two mono files of a recorded take with the input's channels,
// keeping each file's length (the take is longer than the input: the rest
// becomes silence) and its sample rate.
int fillTake(const std::string& inputPath, const std::string& leftPath,
             const std::string& rightPath) {
  Stereo input;
  if (!readStereo(inputPath, input)) return 1;
  for (int c = 0; c < 2; ++c) {
    const std::string& path = c == 0 ? leftPath : rightPath;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
      fail("cannot read take file " + path + ": " + sf_strerror(nullptr));
      return 1;
    }
    sf_close(file);
    if (info.channels != 1 || info.samplerate != input.rate ||
        static_cast<std::size_t>(info.frames) < input.frames()) {
      fail("take file " + path + " (" + std::to_string(info.channels) + " channel(s), " +
           std::to_string(info.samplerate) + " Hz, " + std::to_string(info.frames) +
           " frames) cannot hold the input (" + std::to_string(input.rate) + " Hz, " +
           std::to_string(input.frames()) + " frames)");
      return 1;
    }
    std::vector<float> samples(static_cast<std::size_t>(info.frames), 0.0f);
    std::copy(input.channel(c).begin(), input.channel(c).end(), samples.begin());
    if (!writeFloatWav(path, info.samplerate, samples, 1)) return 1;
  }
  std::printf("take filled with %zu input frames\n", input.frames());
  return 0;
}

double rms(const std::vector<float>& x, Section s) {
  double sum = 0.0;
  for (std::size_t n = s.begin; n < s.end; ++n) sum += double(x[n]) * x[n];
  return std::sqrt(sum / double(s.end - s.begin));
}

// Normalised correlation of a[n] with b[n - lag] over the section.
double correlation(const std::vector<float>& a, const std::vector<float>& b, Section s,
                   std::size_t lag = 0) {
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (std::size_t n = s.begin; n < s.end; ++n) {
    double x = a[n], y = b[n - lag];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return (aa > 0.0 && bb > 0.0) ? ab / std::sqrt(aa * bb) : 0.0;
}

std::vector<float> residual(const std::vector<float>& out, const std::vector<float>& in,
                            float gain) {
  std::vector<float> r(out.size());
  for (std::size_t n = 0; n < out.size(); ++n) r[n] = out[n] - gain * in[n];
  return r;
}

double toDb(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

// Loads input and render and checks what every render must satisfy: same
// rate, same length and only finite samples.
bool loadPair(const std::string& inputPath, const std::string& renderPath, Stereo& input,
              Stereo& render) {
  if (!readStereo(inputPath, input) || !readStereo(renderPath, render)) return false;
  if (render.rate != input.rate) {
    fail("render runs at " + std::to_string(render.rate) + " Hz, the input at " +
         std::to_string(input.rate) + " Hz");
    return false;
  }
  if (render.frames() != input.frames()) {
    fail("render has " + std::to_string(render.frames()) + " frames, the input " +
         std::to_string(input.frames()));
    return false;
  }
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& x = render.channel(c);
    auto bad = std::find_if(x.begin(), x.end(), [](float v) { return !std::isfinite(v); });
    if (bad != x.end()) {
      fail("channel " + std::to_string(c) + " of the render holds a non-finite sample at frame " +
           std::to_string(bad - x.begin()));
      return false;
    }
  }
  return true;
}

// The render must be the input times `gain` on each channel, up to the
// rounding of one float multiplication and addition. Ardour may fade a track
// in when an export starts rolling (seen on loaded machines: a smooth rise
// from 0 to 1 over some 5000 frames at 48 kHz); over the first settling time
// the render may therefore be the input faded in, never more than it and never
// of the other sign.
// Within 1e-6 of GAIN x input, or with "exact" bit for bit (outside the
// host's fade-in, either way).
int checkCopy(const Stereo& input, const Stereo& render, float gain, bool exact) {
  const double tolerance = exact ? 0.0 : 1e-6;
  const std::size_t fadeEnd = static_cast<std::size_t>(kSettleSeconds * input.rate);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float>& x = input.channel(c);
    const std::vector<float>& y = render.channel(c);
    double worst = 0.0;
    std::size_t at = 0;
    bool faded = false;
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double want = double(gain) * x[n];
      double err = std::fabs(double(y[n]) - want);
      if (n < fadeEnd && err > tolerance) {
        const bool fadeIn = std::fabs(double(y[n])) <= std::fabs(want) + 1e-6 &&
                            double(y[n]) * want >= 0.0;
        if (fadeIn) {
          faded = true;
          continue;
        }
      }
      if (err > worst) {
        worst = err;
        at = n;
      }
    }
    if (faded) std::printf("channel %d: faded in by the host over its first frames\n", c);
    std::printf("channel %d: largest difference from %.3g x input %.3g at frame %zu\n", c,
                double(gain), worst, at);
    if (worst > tolerance) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "channel %d is not %.3g x the input: off by %.3g at frame %zu "
                    "(render %.9g, input %.9g)",
                    c, double(gain), worst, at, double(y[at]), double(x[at]));
      fail(text);
    }
  }
  return failures ? 1 : 0;
}

// The default program: a wet signal that is present, is not the dry input
// again, keeps a level near the input's, and spreads a mono input apart.
int checkEnsemble(const Stereo& input, const Stereo& render, float dry) {
  Section mono = monoSection(input.rate);
  Section both = {mono.begin, stereoSection(input.rate).end};
  double inLevel = std::sqrt(0.5 * (std::pow(rms(input.left, both), 2) +
                                    std::pow(rms(input.right, both), 2)));
  double outLevel = std::sqrt(0.5 * (std::pow(rms(render.left, both), 2) +
                                     std::pow(rms(render.right, both), 2)));
  std::vector<float> wetLeft = residual(render.left, input.left, dry);
  std::vector<float> wetRight = residual(render.right, input.right, dry);
  double wetLevel = std::sqrt(0.5 * (std::pow(rms(wetLeft, both), 2) +
                                     std::pow(rms(wetRight, both), 2)));
  double wetLikeInput = std::max(std::fabs(correlation(wetLeft, input.left, both)),
                                 std::fabs(correlation(wetRight, input.right, both)));
  double inSpread = correlation(input.left, input.right, mono);
  double outSpread = correlation(render.left, render.right, mono);
  double wetSpread = correlation(wetLeft, wetRight, mono);
  std::printf("level: render %.1f dB against the input, wet part %.1f dB\n",
              toDb(outLevel / inLevel), toDb(wetLevel / inLevel));
  std::printf("wet part against the input at lag 0: correlation %.3f\n", wetLikeInput);
  std::printf("left against right over the mono section: input %.3f, render %.3f, wet %.3f\n",
              inSpread, outSpread, wetSpread);
  char text[200];
  if (outLevel < inLevel / 4.0 || outLevel > inLevel * 4.0) {
    std::snprintf(text, sizeof text, "render level %.1f dB against the input, outside -12 ... +12 dB",
                  toDb(outLevel / inLevel));
    fail(text);
  }
  if (wetLevel < inLevel / 10.0) {
    std::snprintf(text, sizeof text, "no wet signal: render minus %.2f x input is at %.1f dB",
                  double(dry), toDb(wetLevel / inLevel));
    fail(text);
  }
  if (wetLikeInput > 0.9) {
    std::snprintf(text, sizeof text, "the wet part is the input again (correlation %.3f at lag 0)",
                  wetLikeInput);
    fail(text);
  }
  if (outSpread > 0.9 || wetSpread > 0.5) {
    std::snprintf(text, sizeof text,
                  "a mono input stays mono: left-right correlation %.3f (render), %.3f (wet)",
                  outSpread, wetSpread);
    fail(text);
  }
  return failures ? 1 : 0;
}

// Scale factors of the three voices for the left and right delay parameters.
constexpr float kDelay1Factors[3] = {1.0f, 0.70710677f, 0.57735026f};
constexpr float kDelay2Factors[3] = {1.0f, 0.6435011f, 0.7937005f};

// Base delay of one voice's line in whole samples for a delay parameter
// `value`: the voice takes the value scaled by its factor; value 1 is 50 ms.
long voiceDelay(float value, int voice, const float factors[3], int rate) {
  float maxDelay = static_cast<float>(static_cast<double>(rate) * double(0.05f));
  float scaled = voice == 0 ? value : value * factors[voice];
  return static_cast<long>(static_cast<std::int32_t>(double(maxDelay - 1.0f) * double(scaled))) + 1;
}

// The voices in a chain add their delays.
long chainDelay(float value, const float factors[3], int rate) {
  return voiceDelay(value, 0, factors, rate) + voiceDelay(value, 1, factors, rate) +
         voiceDelay(value, 2, factors, rate);
}

// Lag (in frames) at which the render channel best matches the input channel.
std::size_t bestLag(const std::vector<float>& out, const std::vector<float>& in, Section s,
                    std::size_t maxLag, double& peak) {
  std::size_t best = 0;
  peak = -2.0;
  for (std::size_t lag = 0; lag <= maxLag && lag <= s.begin; ++lag) {
    double r = correlation(out, in, s, lag);
    if (r > peak) {
      peak = r;
      best = lag;
    }
  }
  return best;
}

// Wet only, no feedback, a one-sample modulation depth and the voices in a
// chain: each channel comes out as its input delayed by the chain's delay,
// plus at most one sample of modulation per voice.
int checkDelays(const Stereo& input, const Stereo& render, float delay1, float delay2) {
  Section s = stereoSection(input.rate);
  for (int c = 0; c < 2; ++c) {
    long expected = c == 0 ? chainDelay(delay1, kDelay1Factors, input.rate)
                           : chainDelay(delay2, kDelay2Factors, input.rate);
    double peak = 0.0;
    std::size_t lag = bestLag(render.channel(c), input.channel(c), s,
                              static_cast<std::size_t>(0.15 * input.rate), peak);
    std::printf("channel %d: delayed by %zu frames (expected %ld ... %ld), correlation %.3f\n", c,
                lag, expected, expected + 3, peak);
    char text[200];
    if (static_cast<long>(lag) < expected - 1 || static_cast<long>(lag) > expected + 4) {
      std::snprintf(text, sizeof text,
                    "channel %d is delayed by %zu frames; delay parameter %.3g gives %ld ... %ld "
                    "at %d Hz",
                    c, lag, double(c == 0 ? delay1 : delay2), expected, expected + 3, input.rate);
      fail(text);
    }
    if (peak < 0.5) {
      std::snprintf(text, sizeof text,
                    "channel %d is no delayed copy of its input (best correlation %.3f)", c, peak);
      fail(text);
    }
  }
  return failures ? 1 : 0;
}

// As checkDelays, with the voices side by side: each channel is the sum of
// three copies of its input, one at each voice's delay, and none at the
// chain's delay.
int checkParallel(const Stereo& input, const Stereo& render, float delay1, float delay2) {
  Section s = stereoSection(input.rate);
  char text[200];
  for (int c = 0; c < 2; ++c) {
    float value = c == 0 ? delay1 : delay2;
    const float* factors = c == 0 ? kDelay1Factors : kDelay2Factors;
    for (int v = 0; v < 3; ++v) {
      long expected = voiceDelay(value, v, factors, input.rate);
      double peak = -2.0;
      long at = expected;
      for (long lag = expected - 1; lag <= expected + 2; ++lag) {
        double r = correlation(render.channel(c), input.channel(c), s, static_cast<std::size_t>(lag));
        if (r > peak) {
          peak = r;
          at = lag;
        }
      }
      std::printf("channel %d, voice %d: copy at %ld frames (expected %ld ... %ld), correlation %.3f\n",
                  c, v, at, expected, expected + 1, peak);
      // Three equal copies of the noise each carry a third of the power.
      if (peak < 0.4) {
        std::snprintf(text, sizeof text,
                      "channel %d has no copy of its input at voice %d's delay of %ld frames "
                      "(correlation %.3f)",
                      c, v, expected, peak);
        fail(text);
      }
    }
    long chain = chainDelay(value, factors, input.rate);
    double chained = 0.0;
    for (long lag = chain; lag <= chain + 3; ++lag)
      chained = std::max(chained, correlation(render.channel(c), input.channel(c), s,
                                              static_cast<std::size_t>(lag)));
    std::printf("channel %d: correlation %.3f at the chain's delay of %ld frames\n", c, chained, chain);
    if (chained > 0.2) {
      std::snprintf(text, sizeof text,
                    "channel %d still runs through the chain (correlation %.3f at %ld frames)", c,
                    chained, chain);
      fail(text);
    }
  }
  return failures ? 1 : 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: render_check input OUT.wav RATE\n"
               "       render_check take INPUT.wav LEFT.wav RIGHT.wav\n"
               "       render_check copy INPUT.wav RENDER.wav GAIN [exact]\n"
               "       render_check ensemble INPUT.wav RENDER.wav DRY\n"
               "       render_check delays INPUT.wav RENDER.wav DELAY1 DELAY2\n"
               "       render_check parallel INPUT.wav RENDER.wav DELAY1 DELAY2\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  const std::string& mode = args[0];
  if (mode == "input" && args.size() == 3) return makeInput(args[1], std::atoi(args[2].c_str()));
  if (mode == "take" && args.size() == 4) return fillTake(args[1], args[2], args[3]);

  const bool exact = mode == "copy" && args.size() == 5 && args[4] == "exact";
  bool known = (mode == "copy" && (args.size() == 4 || exact)) || (mode == "ensemble" && args.size() == 4) ||
               ((mode == "delays" || mode == "parallel") && args.size() == 5);
  if (!known) return usage();
  Stereo input, render;
  if (!loadPair(args[1], args[2], input, render)) return 1;
  if (mode == "copy") return checkCopy(input, render, std::strtof(args[3].c_str(), nullptr), exact);
  if (mode == "ensemble") return checkEnsemble(input, render, std::strtof(args[3].c_str(), nullptr));
  float delay1 = std::strtof(args[3].c_str(), nullptr);
  float delay2 = std::strtof(args[4].c_str(), nullptr);
  if (mode == "delays") return checkDelays(input, render, delay1, delay2);
  return checkParallel(input, render, delay1, delay2);
}
