// lilv's lv2apply puts a file through the bundle, quorvane-render puts the
// same file through the VST 2 module; with the same settings (control values
// in displayed units for one, normalised values for the other) the two files
// hold the same samples, bit for bit. lv2apply runs one frame per call, the
// renderer 512: the result does not depend on the block size either.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One setting written twice, once for each command line, and the two must describe the same value.
// Delay1 spans 0 to 50, so control 20 pairs with 20 / 50 = 0.4; feedback spans -100 to 100, so 40
// pairs with (40 + 100) / 200 = 0.7. The strings go into the shell command unquoted, so they have
// to be plain words.
struct Setting {
  const char* symbol;      // LV2 control port
  const char* control;     // in the unit the display shows
  const char* identifier;  // quorvane-render --set
  const char* normalised;  // the VST 2 value for the same display
};

// An empty settings list adds no options to either command, so both sides run on their own
// defaults.
struct ApplyCase {
  const char* name;
  int rate;
  std::vector<Setting> settings;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name in place of a dump
// of the struct's bytes.
void PrintTo(const ApplyCase& c, std::ostream* out) { *out << c.name; }

// Keeps spaces in a path from splitting it in the shell. The word itself must hold no single
// quote, which would end the quoting early.
std::string quoted(const std::string& word) { return "'" + word + "'"; }

// The command's exit code, or -1 when the shell did not exit normally or could not be started, so
// 0 means success only.
int runCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Left is a sine with a little hiss over it, right a sine that stops after half a second, so the
// channels differ and the right one ends in silence.
bool writeInput(const fs::path& path, int rate, sf_count_t frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
  std::uint32_t noise = 7;
  for (sf_count_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    // Unsigned arithmetic wraps, and the seed is fixed, so every run writes the same noise.
    noise = noise * 1664525u + 1013904223u;
    // The shift leaves 24 bits; divided by 2^24 and shifted down they lie in [-0.5, 0.5), which
    // the 0.05 below brings to at most 0.025 either way.
    const double hiss = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
    samples[2 * n] = static_cast<float>(0.5 * std::sin(2 * M_PI * 261.6 * t) + 0.05 * hiss);
    samples[2 * n + 1] = static_cast<float>(0.4 * std::sin(2 * M_PI * 392.0 * t) * (t < 0.5));
  }
  const bool complete = sf_writef_float(file, samples.data(), frames) == frames;
  sf_close(file);
  return complete;
}

// An unreadable file gives no samples and a zeroed info, which the channel and frame checks in the
// test then catch.
std::vector<float> readSamples(const fs::path& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> samples(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

class Lv2ApplyAgainstRender : public ::testing::TestWithParam<ApplyCase> {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. A parameterised test's name
    // contains a slash, so this path is nested and needs create_directories.
    folder_ = fs::temp_directory_path() /
              ("qe-lv2apply-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_P(Lv2ApplyAgainstRender, SameSamplesForTheSameSettings) {
  const ApplyCase& c = GetParam();
  const fs::path input = folder_ / "input.wav";
  const fs::path viaLv2 = folder_ / "lv2.wav";
  const fs::path viaVst = folder_ / "vst.wav";
  ASSERT_TRUE(writeInput(input, c.rate, c.rate * 3 / 2));

  // The bundle's folder alone on the search path.
  std::string lv2 = "LV2_PATH=" + quoted(fs::path(QE_LV2_BUNDLE).parent_path().string()) +
                    " lv2apply -i " + quoted(input) + " -o " + quoted(viaLv2);
  std::string render = quoted(QE_RENDERER) + " --quiet --module " + quoted(QE_MODULE_PATH) +
                       " --tail 0 --float";
  for (const Setting& s : c.settings) {
    lv2 += std::string(" -c ") + s.symbol + " " + s.control;
    render += std::string(" --set ") + s.identifier + "=" + s.normalised;
  }
  lv2 += std::string(" urn:quorvane:ensemble");
  render += " " + quoted(input) + " " + quoted(viaVst);
  ASSERT_EQ(runCommand(lv2 + " 2>" + quoted(folder_ / "lv2apply.log")), 0) << lv2;
  ASSERT_EQ(runCommand(render), 0) << render;

  SF_INFO lv2Info, vstInfo, inputInfo;
  const std::vector<float> a = readSamples(viaLv2, lv2Info);
  const std::vector<float> b = readSamples(viaVst, vstInfo);
  const std::vector<float> dry = readSamples(input, inputInfo);
  // These checks come before the loops because b and dry are indexed up to the size of a.
  ASSERT_EQ(lv2Info.channels, 2);
  ASSERT_EQ(vstInfo.channels, 2);
  ASSERT_EQ(lv2Info.samplerate, c.rate);
  ASSERT_EQ(lv2Info.frames, inputInfo.frames);
  ASSERT_EQ(vstInfo.frames, inputInfo.frames);
  // Samples are interleaved: index 7 is frame 3, channel 1.
  std::size_t differing = 0, first = a.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Comparing bits tells 0.0 from -0.0 and lets identical NaNs match, neither of which == does.
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) {
      if (!differing) first = i;
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0u) << "first at frame " << first / 2 << ", channel " << first % 2 << ": "
                           << (first < a.size() ? a[first] : 0.0f) << " against "
                           << (first < b.size() ? b[first] : 0.0f);
  // The effect changed the sound: the comparison is not one of two copies.
  double change = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) change += std::fabs(a[i] - dry[i]);
  EXPECT_GT(change / static_cast<double>(a.size()), 1e-3);
}

// negdelay runs opposite ways on the two sides: control 0 pairs with normalised 1. Case names
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    SettingsAndModes, Lv2ApplyAgainstRender,
    ::testing::Values(
        ApplyCase{"SerialDefaults", 44100, {}},
        ApplyCase{"Parallel",
                  48000,
                  {{"serialmod", "0", "SerialMod", "0"},
                   {"delay1", "20", "Delay1", "0.4"},
                   {"feedback1", "40", "FeedBack1", "0.7"},
                   {"speed2", "70", "Speed2", "0.7"},
                   {"wetmix", "80", "WetMix", "0.8"}}},
        ApplyCase{"SerialFastInverted",
                  44100,
                  {{"slowmod", "0", "SlowMod", "0"},
                   {"negdelay", "0", "NegDelay", "1"},
                   {"randamt", "60", "RandAmt", "0.6"},
                   {"depth2", "3.25", "Depth2", "0.065"},
                   {"drymix", "25", "DryMix", "0.25"}}},
        ApplyCase{"ParallelFullFeedback",
                  96000,
                  {{"serialmod", "0", "SerialMod", "0"},
                   {"feedback2", "-100", "FeedBack2", "0"},
                   {"speed1", "5", "Speed1", "0.05"},
                   {"delay2", "32.5", "Delay2", "0.65"},
                   {"depth1", "50", "Depth1", "1"}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
