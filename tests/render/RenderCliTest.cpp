// Runs quorvane-render as a user does, on sound files written here, and
// checks what it leaves behind: the audio, the messages, and that a failed
// run leaves an existing output file as it was.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int status = -1;  // exit status; -1 when the renderer did not exit normally
  std::string out;
  std::string err;
  long maxRssKb = 0;  // the renderer's peak memory
};

struct RunOptions {
  rlim_t fileSizeLimit = RLIM_INFINITY;  // bytes, for the renderer only
  bool stderrOnTerminal = false;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Why no pseudo-terminal can be had here (a container or chroot without
// /dev/pts), or empty when one can.
std::string noTerminal() {
  const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  if (terminal < 0) return std::string("no pseudo-terminal: ") + std::strerror(errno);
  const bool usable = grantpt(terminal) == 0 && unlockpt(terminal) == 0 && ptsname(terminal) &&
                      access(ptsname(terminal), R_OK | W_OK) == 0;
  close(terminal);
  return usable ? std::string() : "no pseudo-terminal: /dev/pts is not usable";
}

// Runs the renderer with `args` in `folder`.
RunResult run(const fs::path& folder, std::vector<std::string> args, RunOptions options = {},
              bool otherProgram = false) {
  const fs::path outPath = folder / ".stdout";
  const fs::path errPath = folder / ".stderr";
  int terminal = -1;
  std::string terminalName;
  if (options.stderrOnTerminal) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return {};
    terminalName = ptsname(terminal);
  }
  if (!otherProgram) args.insert(args.begin(), QR_RENDERER);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = options.stderrOnTerminal
                        ? open(terminalName.c_str(), O_RDWR | O_NOCTTY)
                        : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    if (options.fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  if (options.stderrOnTerminal) {
    // Read the terminal while the renderer writes, until it closes.
    char buffer[4096];
    while (true) {
      const ssize_t got = read(terminal, buffer, sizeof(buffer));
      if (got <= 0) break;
      result.err.append(buffer, static_cast<std::size_t>(got));
    }
    close(terminal);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.maxRssKb = usage.ru_maxrss;
  result.out = readText(outPath);
  if (!options.stderrOnTerminal) result.err = readText(errPath);
  fs::remove(outPath);
  fs::remove(errPath);
  return result;
}

// Runs a shell command line in `folder`, with $R the renderer and $M the
// module, for pipes as a user builds them.
RunResult runShell(const fs::path& folder, const std::string& command) {
  std::string line = "R='" + std::string(QR_RENDERER) + "' M='" + std::string(QR_MODULE) + "'; " +
                     command;
  return run(folder, {"/bin/sh", "-c", line}, {}, true);
}

struct Sound {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
  float at(sf_count_t frame, int channel) const {
    return samples[static_cast<std::size_t>(frame * info.channels + channel)];
  }
};

// A reproducible test signal: two sines and a little noise, -6 dBFS or so.
std::vector<float> testSignal(sf_count_t frames, int channels, int sampleRate) {
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  std::uint32_t noise = 12345;
  for (sf_count_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double t = static_cast<double>(i) / sampleRate;
      samples[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(
          0.3 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.15 * std::sin(2 * M_PI * 1250.0 * t) +
          0.02 * (static_cast<double>(noise >> 8) / (1 << 24) - 0.5));
    }
  }
  return samples;
}

void writeSound(const fs::path& path, int format, int channels, int sampleRate,
                const std::vector<float>& samples) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  const auto frames = static_cast<sf_count_t>(samples.size() / channels);
  ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

void writeTestSound(const fs::path& path, int format, int channels = 2, int sampleRate = 44100,
                    double seconds = 0.25) {
  const auto frames = static_cast<sf_count_t>(seconds * sampleRate);
  writeSound(path, format, channels, sampleRate, testSignal(frames, channels, sampleRate));
}

Sound readSound(const fs::path& path) {
  Sound sound;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
  if (!file) return sound;
  // Read to the end: a header written into a pipe does not know the length.
  std::vector<float> chunk(static_cast<std::size_t>(4096 * sound.info.channels));
  sf_count_t got = 0;
  while ((got = sf_readf_float(file, chunk.data(), 4096)) > 0)
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + got * sound.info.channels);
  sound.info.frames = static_cast<sf_count_t>(sound.samples.size()) / sound.info.channels;
  sf_close(file);
  return sound;
}

double peak(const Sound& sound, sf_count_t from, sf_count_t to) {
  double highest = 0.0;
  for (sf_count_t i = from; i < to; ++i)
    for (int c = 0; c < sound.info.channels; ++c)
      highest = std::max(highest, std::fabs(static_cast<double>(sound.at(i, c))));
  return highest;
}

// A fresh folder per test, removed afterwards.
class RenderCli : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvane-render-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(folder, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
  }
  RunResult render(std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), {"--module", QR_MODULE});
    return run(folder, std::move(args), options);
  }
  fs::path file(const std::string& name) const { return folder / name; }
  // The names in the folder, to see that nothing was left behind.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path folder;
};

const std::vector<std::string> kDryOnly = {"--set", "DryMix=1", "--set", "WetMix=0"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// ---------------------------------------------------------------------------
// Formats: each one read and written back in its own container and sample
// format, losslessly where the format is, and the same bytes every time.

struct FormatCase {
  const char* name;
  const char* extension;
  int format;
  bool lossless;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public RenderCli, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(Formats, RoundTripKeepsFormatAndRepeatsByteForByte) {
  const FormatCase& c = GetParam();
  const std::string in = std::string("in.") + c.extension;
  writeTestSound(file(in), c.format);
  const Sound input = readSound(file(in));
  ASSERT_GT(input.info.frames, 0);

  // Dry only: the input must come back, exactly for lossless formats.
  ASSERT_EQ(render(join({"--tail", "0.1", in, std::string("dry.") + c.extension}, kDryOnly)).status, 0);
  const Sound dry = readSound(file(std::string("dry.") + c.extension));
  EXPECT_EQ(dry.info.format, input.info.format);
  EXPECT_EQ(dry.info.channels, 2);
  EXPECT_EQ(dry.info.samplerate, 44100);
  if (c.lossless) {
    ASSERT_EQ(dry.info.frames, input.info.frames + 4410);
    for (sf_count_t i = 0; i < input.info.frames; ++i)
      for (int ch = 0; ch < 2; ++ch) ASSERT_EQ(dry.at(i, ch), input.at(i, ch)) << "frame " << i;
    EXPECT_EQ(peak(dry, input.info.frames, dry.info.frames), 0.0);
  } else {
    // Vorbis changes the samples a little and may pad the end.
    ASSERT_GE(dry.info.frames, input.info.frames);
    double error = 0.0, energy = 0.0;
    for (sf_count_t i = 0; i < input.info.frames; ++i) {
      const double d = dry.at(i, 0) - input.at(i, 0);
      error += d * d;
      energy += static_cast<double>(input.at(i, 0)) * input.at(i, 0);
    }
    EXPECT_GT(10.0 * std::log10(energy / error), 20.0);
  }

  // The effect proper, twice: the same bytes.
  const std::string first = std::string("wet1.") + c.extension;
  const std::string second = std::string("wet2.") + c.extension;
  ASSERT_EQ(render({"--tail", "0.2", in, first}).status, 0);
  ASSERT_EQ(render({"--tail", "0.2", in, second}).status, 0);
  EXPECT_EQ(readSound(file(first)).info.format, input.info.format);
  EXPECT_TRUE(readText(file(first)) == readText(file(second)));
  EXPECT_FALSE(readText(file(first)) == readText(file(std::string("dry.") + c.extension)));
}

INSTANTIATE_TEST_SUITE_P(
    EachFormat, Formats,
    ::testing::Values(FormatCase{"wav16", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
                      FormatCase{"wav24", "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, true},
                      FormatCase{"wavFloat", "wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, true},
                      FormatCase{"aiff16", "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
                      FormatCase{"aiffFloat", "aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, true},
                      FormatCase{"flac24", "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, true},
                      FormatCase{"caf16", "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, true},
                      FormatCase{"ogg", "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RenderCli, FloatDryOnlyGivesTheInputBackBitForBit) {
  // Values a 24-bit file could not hold, beyond full scale too.
  std::vector<float> samples = testSignal(3000, 2, 48000);
  samples[10] = 1.75f;
  samples[11] = -3.0e-7f;
  writeSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 48000, samples);
  ASSERT_EQ(render(join({"--float", "--tail", "0", "in.wav", "out.wav"}, kDryOnly)).status, 0);
  const Sound out = readSound(file("out.wav"));
  ASSERT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  ASSERT_EQ(out.samples.size(), samples.size());
  EXPECT_EQ(std::memcmp(out.samples.data(), samples.data(), samples.size() * sizeof(float)), 0);
}

TEST_F(RenderCli, MonoFeedsBothInputsAndGivesStereo) {
  writeTestSound(file("mono.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1);
  const Sound input = readSound(file("mono.wav"));
  ASSERT_EQ(render(join({"--tail", "0", "mono.wav", "dry.wav"}, kDryOnly)).status, 0);
  const Sound dry = readSound(file("dry.wav"));
  ASSERT_EQ(dry.info.channels, 2);
  ASSERT_EQ(dry.info.frames, input.info.frames);
  for (sf_count_t i = 0; i < input.info.frames; ++i) {
    ASSERT_EQ(dry.at(i, 0), input.at(i, 0));
    ASSERT_EQ(dry.at(i, 1), input.at(i, 0));
  }
  ASSERT_EQ(render({"mono.wav", "wet.wav"}).status, 0);
  const Sound wet = readSound(file("wet.wav"));
  EXPECT_GT(peak(wet, 0, wet.info.frames), 0.05);
}

TEST_F(RenderCli, FormatAndSampleFormatCanBeChanged) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  writeTestSound(file("in24.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  struct Case {
    std::vector<std::string> args;
    const char* output;
    int expected;
  } cases[] = {
      {{"in24.wav"}, "named.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {{"in24.wav", "--format", "aiff"}, "out.snd", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {{"in.wav"}, "float.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
      {{"in24.wav", "--float"}, "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
      {{"in.wav", "--format", "ogg"}, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
  };
  for (const Case& c : cases) {
    auto args = c.args;
    args.insert(args.end(), {"--tail", "0.1", c.output});
    ASSERT_EQ(render(args).status, 0) << c.output;
    EXPECT_EQ(readSound(file(c.output)).info.format, c.expected) << c.output;
  }
}

TEST_F(RenderCli, OutputDoesNotDependOnTheBlockSize) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  std::string reference;
  for (const char* block : {"512", "1", "17", "4096"}) {
    const std::string out = std::string("out") + block + ".wav";
    ASSERT_EQ(render({"--block", block, "--tail", "0.3", "in.wav", out}).status, 0);
    if (reference.empty())
      reference = readText(file(out));
    else
      EXPECT_TRUE(readText(file(out)) == reference) << "block " << block;
  }
}

// ---------------------------------------------------------------------------
// Settings

std::string listedRow(const std::string& listing, int index) {
  std::istringstream lines(listing);
  std::string line;
  const std::string prefix = (index < 10 ? "    " : "   ") + std::to_string(index) + "  ";
  while (std::getline(lines, line))
    if (line.rfind(prefix, 0) == 0) return line;
  return {};
}

TEST_F(RenderCli, SettingsByNameIndexAndUnitReachTheEffect) {
  struct Case {
    std::vector<std::string> args;
    int index;
    const char* shown;  // value and display text as --list prints them
  } cases[] = {
      {{"--set", "Delay1=12.5ms"}, 0, "0.250000  \"12.50 ms\""},
      {{"--set", "delay1=0.5"}, 0, "0.500000  \"25.00 ms\""},
      {{"--set", "DEPTH2=50ms"}, 5, "1.000000  \"50.00 ms\""},
      {{"--set", "3=-40%"}, 3, "\"    -40 %\""},
      {{"--set", "FeedBack2=+35%"}, 7, "\"     35 %\""},
      {{"--set", "FeedBack2=0%"}, 7, "\"      0 %\""},
      {{"--set", "Speed1=37%"}, 2, "\"     37 \""},
      {{"--set", "DryMix=73%"}, 8, "\"     73 %\""},
      {{"--set", "RandAmt=29%"}, 12, "\"     29 %\""},
      {{"--set", "SerialMod=off"}, 10, "0.000000  \"off \""},
      {{"--set", "NegDelay=off"}, 11, "1.000000  \"off \""},
      {{"--set", "NegDelay=ON"}, 11, "0.000000  \"on \""},
      {{"--set", "SlowMod=0.01"}, 13, "0.010000  \"on \""},
      {{"--set", "WetMix=0.2", "--set", "9=0.75"}, 9, "0.750000  \"     75 %\""},
  };
  for (const Case& c : cases) {
    const RunResult listed = render(join({"--list"}, c.args));
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listedRow(listed.out, c.index).find(c.shown), std::string::npos)
        << c.args.back() << "\n" << listedRow(listed.out, c.index);
  }
  const RunResult program = render({"--list", "--program", "5", "--set", "Depth1=0"});
  EXPECT_EQ(program.out.rfind("program 5 \"Quorvane Ensemble\"", 0), 0u) << program.out;
  EXPECT_NE(listedRow(program.out, 1).find("0.000000  \"0.00 ms\""), std::string::npos);
}

TEST_F(RenderCli, SettingsReachTheAudioTheSameWayInEveryNotation) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  const std::vector<std::vector<std::string>> same = {
      {"--set", "Delay1=12.5ms", "--set", "FeedBack1=-50%"},
      {"--set", "delay1=0.25", "--set", "feedback1=0.25"},
      {"--set", "0=0.25", "--set", "3=-50 %"},
  };
  std::vector<std::string> renders;
  for (std::size_t i = 0; i < same.size(); ++i) {
    const std::string out = "same" + std::to_string(i) + ".wav";
    ASSERT_EQ(render(join({"--tail", "0.3", "in.wav", out}, same[i])).status, 0);
    renders.push_back(readText(file(out)));
  }
  EXPECT_TRUE(renders[0] == renders[1]);
  EXPECT_TRUE(renders[0] == renders[2]);
  ASSERT_EQ(render({"--tail", "0.3", "--set", "Delay1=20ms", "--set", "FeedBack1=-50%", "in.wav",
                    "other.wav"})
                .status,
            0);
  EXPECT_FALSE(readText(file("other.wav")) == renders[0]);
}

TEST_F(RenderCli, DefaultTailLetsTheFeedbackDieAway) {
  // An impulse through long delays and strong feedback, wet only.
  std::vector<float> impulse(4410, 0.0f);
  impulse[0] = 1.0f;
  writeSound(file("click.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, impulse);
  ASSERT_EQ(render({"--set", "DryMix=0", "--set", "Delay1=40ms", "--set", "Delay2=40ms", "--set",
                    "FeedBack1=90%", "--set", "FeedBack2=90%", "click.wav", "long.wav"})
                .status,
            0);
  ASSERT_EQ(render({"--set", "DryMix=0", "--set", "FeedBack1=0%", "--set", "FeedBack2=0%",
                    "click.wav", "short.wav"})
                .status,
            0);
  const Sound longTail = readSound(file("long.wav"));
  const Sound shortTail = readSound(file("short.wav"));
  EXPECT_EQ(shortTail.info.frames, 4410 + 2 * 44100);  // the shortest default, 2 s
  EXPECT_GT(longTail.info.frames, shortTail.info.frames);
  EXPECT_GT(peak(longTail, 0, 44100), 0.01);
  const sf_count_t end = longTail.info.frames;
  EXPECT_LT(peak(longTail, end - 4410, end), std::pow(10.0, -90.0 / 20.0));
}

// ---------------------------------------------------------------------------
// Messages and pictures

TEST_F(RenderCli, ProgressOnlyOnATerminalAndNotWhenQuiet) {
  if (const std::string why = noTerminal(); !why.empty()) GTEST_SKIP() << why;
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 2.0);
  const RunResult piped = render({"in.wav", "piped.wav"});
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
  EXPECT_EQ(piped.out, "");
  const RunResult shown = render({"--block", "16", "in.wav", "shown.wav"}, {RLIM_INFINITY, true});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("real time"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("elapsed"), std::string::npos);
  const RunResult quiet = render({"--quiet", "in.wav", "quiet.wav"}, {RLIM_INFINITY, true});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
}

TEST_F(RenderCli, ReadErrorOnATerminalClearsTheProgressLineFirst) {
  if (const std::string why = noTerminal(); !why.empty()) GTEST_SKIP() << why;
  // A FLAC file cut in the middle: the read fails after some blocks.
  writeTestSound(file("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 10.0);
  const std::string whole = readText(file("whole.flac"));
  writeText(file("cut.flac"), whole.substr(0, whole.size() / 2));
  const RunResult result = render({"--block", "16", "cut.flac", "out.wav"}, {RLIM_INFINITY, true});
  EXPECT_EQ(result.status, 1);
  const auto message = result.err.find("quorvane-render: cannot read cut.flac");
  ASSERT_NE(message, std::string::npos) << result.err;
  ASSERT_NE(result.err.find("elapsed"), std::string::npos) << "no progress line was drawn";
  // The message starts a clean line: the progress line was erased first.
  EXPECT_EQ(result.err.substr(0, message).rfind("\r\033[K"), message - 4) << result.err;
}

bool isPng(const fs::path& path) { return readText(path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

TEST_F(RenderCli, DemoWritesPhraseEffectPicturesAndSpeed) {
  const RunResult demo = render({"--demo", "show"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_NE(demo.out.find("x real time"), std::string::npos) << demo.out;
  const Sound dry = readSound(file("show/dry.wav"));
  const Sound wet = readSound(file("show/wet.wav"));
  EXPECT_EQ(dry.info.samplerate, 44100);
  EXPECT_GT(dry.info.frames, 2 * 44100);
  EXPECT_GT(peak(dry, 0, dry.info.frames), 0.5);
  EXPECT_EQ(wet.info.channels, 2);
  EXPECT_GT(wet.info.frames, dry.info.frames);
  EXPECT_TRUE(isPng(file("show/plot.png")));
  EXPECT_TRUE(isPng(file("show/editor.png")));

  // The same run again gives the same files.
  ASSERT_EQ(render({"--demo=again"}).status, 0);
  for (const char* name : {"dry.wav", "wet.wav", "plot.png"})
    EXPECT_TRUE(readText(file(std::string("show/") + name)) ==
                readText(file(std::string("again/") + name)))
        << name;
}

// Width and height from a PNG file's IHDR chunk; 0 x 0 for anything else.
std::pair<int, int> pngSize(const fs::path& path) {
  const std::string bytes = readText(path);
  if (!isPng(path) || bytes.size() < 24) return {0, 0};
  auto word = [&bytes](std::size_t at) {
    int value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  return {word(16), word(20)};
}

TEST_F(RenderCli, SnapshotWritesTheEditorAtEachScale) {
  struct Case {
    std::vector<std::string> scale;
    std::pair<int, int> size;
  };
  const Case cases[] = {{{}, {600, 100}},
                        {{"--scale", "1"}, {600, 100}},
                        {{"--scale", "1.5"}, {900, 150}},
                        {{"--scale=2"}, {1200, 200}}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--set", "Delay1=40ms", "--snapshot", "editor.png"};
    args.insert(args.end(), c.scale.begin(), c.scale.end());
    const RunResult result = render(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(pngSize(file("editor.png")), c.size) << (c.scale.empty() ? "default" : c.scale.back());
  }
}

// ---------------------------------------------------------------------------
// Bad input: one line on stderr, a non-zero status, and the output file that
// was there before is still there, unchanged, with nothing left beside it.

struct ErrorCase {
  const char* name;
  // out.wav is the output, or the plot when the audio goes elsewhere: either
  // way it must survive the failed run.
  std::vector<std::string> args;
  const char* message;            // part of the one line on stderr
  bool withoutRoot = false;       // permissions do not stop root: run as nobody
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public RenderCli, public ::testing::WithParamInterface<ErrorCase> {
 protected:
  void SetUp() override {
    RenderCli::SetUp();
    writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeTestSound(file("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3);
    writeTestSound(file("slow.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 800);
    writeText(file("notes.txt"), "not a sound file\n");
    writeText(file("locked.wav"), readText(file("in.wav")));
    fs::permissions(file("locked.wav"), fs::perms::none);
    fs::create_directory(file("folder"));
    fs::create_directory(file("readonly"));
    fs::permissions(file("readonly"), fs::perms::owner_read | fs::perms::owner_exec);
    writeTestSound(file("high.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 384000, 0.05);
    writeText(file("out.wav"), "the previous output\n");
    // Other names for the input.
    fs::create_symlink("in.wav", file("link.wav"));
    fs::create_hard_link(file("in.wav"), file("hard.wav"));
    fs::create_symlink("out.wav", file("outlink.wav"));
    // A link to the output that the run is about to create.
    fs::create_symlink("new.wav", file("tonew.png"));
  }
};

TEST_P(Errors, OneClearLineAndNothingLost) {
  const ErrorCase& c = GetParam();
  std::vector<std::string> args = c.args;
  for (std::string& a : args)
    if (a == "@NULL") a = QR_NULL_MODULE;
  // Root may read and write anything: the renderer then runs as nobody, in a
  // folder that nobody may enter, where "readonly" is a folder others may
  // read but not write in.
  bool asNobody = false;
  if (c.withoutRoot && geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to be nobody";
    fs::permissions(folder, fs::perms::all);
    fs::permissions(file("readonly"), fs::perms::owner_read | fs::perms::owner_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", QR_RENDERER});
    asNobody = true;
  }
  const std::vector<std::string> before = listing();
  const std::string input = readText(file("in.wav"));
  const RunResult result = run(folder, args, {}, asNobody);
  EXPECT_GT(result.status, 0) << "status " << result.status << ": " << result.err;
  EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(readText(file("out.wav")), "the previous output\n");
  EXPECT_TRUE(readText(file("in.wav")) == input) << "the input was changed";
  EXPECT_EQ(listing(), before);
}

const std::string kModule = QR_MODULE;

INSTANTIATE_TEST_SUITE_P(
    BadInput, Errors,
    ::testing::Values(
        ErrorCase{"MissingInput", {"--module", kModule, "gone.wav", "out.wav"}, "No such file"},
        ErrorCase{"InputIsAFolder", {"--module", kModule, "folder", "out.wav"}, "is a folder"},
        ErrorCase{"NotASoundFile", {"--module", kModule, "notes.txt", "out.wav"}, "not a sound file"},
        ErrorCase{"UnreadableInput", {"--module", kModule, "locked.wav", "out.wav"},
                  "Permission denied", true},
        ErrorCase{"ThreeChannels", {"--module", kModule, "three.wav", "out.wav"}, "3 channels"},
        ErrorCase{"SampleRateTooLow", {"--module", kModule, "slow.wav", "out.wav"}, "800 Hz"},
        ErrorCase{"NoSuchFolder", {"--module", kModule, "in.wav", "nowhere/out.wav", "--plot", "out.wav"},
                  "no such folder nowhere"},
        ErrorCase{"FolderNotWritable", {"--module", kModule, "in.wav", "readonly/x.wav", "--plot", "out.wav"},
                  "Permission denied", true},
        ErrorCase{"OutputIsADevice", {"--module", kModule, "in.wav", "/dev/full", "--plot", "out.wav"},
                  "not a regular file"},
        ErrorCase{"OutputIsTheInput", {"--module", kModule, "in.wav", "./in.wav"}, "is the input"},
        ErrorCase{"UnknownParameter", {"--module", kModule, "--set", "Delay3=0.5", "in.wav", "out.wav"},
                  "valid names: Delay1, Depth1, Speed1, FeedBack1"},
        ErrorCase{"IndexOutOfRange", {"--module", kModule, "--set", "14=0.5", "in.wav", "out.wav"},
                  "unknown parameter '14'"},
        ErrorCase{"NoEqualsSign", {"--module", kModule, "--set", "Delay1", "in.wav", "out.wav"},
                  "expected NAME=VALUE"},
        ErrorCase{"NormalisedTooHigh", {"--module", kModule, "--set", "DryMix=1.5", "in.wav", "out.wav"},
                  "out of range"},
        ErrorCase{"MillisecondsTooHigh", {"--module", kModule, "--set", "Delay1=60ms", "in.wav", "out.wav"},
                  "out of range"},
        ErrorCase{"PercentTooLow", {"--module", kModule, "--set", "FeedBack1=-120%", "in.wav", "out.wav"},
                  "out of range"},
        ErrorCase{"PercentForMilliseconds", {"--module", kModule, "--set", "Delay1=40%", "in.wav", "out.wav"},
                  "wrong unit %"},
        ErrorCase{"MillisecondsForPercent", {"--module", kModule, "--set", "DryMix=3ms", "in.wav", "out.wav"},
                  "wrong unit ms"},
        ErrorCase{"SwitchWordForALevel", {"--module", kModule, "--set", "Delay1=on", "in.wav", "out.wav"},
                  "not a switch"},
        ErrorCase{"UnknownUnit", {"--module", kModule, "--set", "Delay1=3s", "in.wav", "out.wav"},
                  "unknown unit 's'"},
        ErrorCase{"NotANumber", {"--module", kModule, "--set", "Delay1=abc", "in.wav", "out.wav"},
                  "not a number"},
        ErrorCase{"NoSuchProgram", {"--module", kModule, "--program", "16", "in.wav", "out.wav"},
                  "program number 0-15"},
        ErrorCase{"FloatIntoFlac", {"--module", kModule, "--float", "--format", "flac", "in.wav", "out.wav"},
                  "cannot hold float samples"},
        ErrorCase{"UnknownFormat", {"--module", kModule, "--format", "mp9", "in.wav", "out.wav"},
                  "is not one of"},
        ErrorCase{"ZeroBlock", {"--module", kModule, "--block", "0", "in.wav", "out.wav"}, "--block"},
        ErrorCase{"NegativeTail", {"--module", kModule, "--tail", "-1", "in.wav", "out.wav"}, "--tail"},
        ErrorCase{"MissingModule", {"--module", "absent.so", "in.wav", "out.wav"},
                  "cannot load the module: cannot load ./absent.so"},
        ErrorCase{"ModuleNotALibrary", {"--module", "notes.txt", "in.wav", "out.wav"},
                  "cannot load the module"},
        ErrorCase{"EntryPointAnswersNull", {"--module", "@NULL", "in.wav", "out.wav"}, "answered null"},
        // Pictures never overwrite what is read or written.
        ErrorCase{"SnapshotIsTheInput", {"--module", kModule, "in.wav", "new.wav", "--snapshot", "in.wav"},
                  "the --snapshot picture in.wav is the input file"},
        ErrorCase{"PlotIsTheOutput", {"--module", kModule, "in.wav", "out.wav", "--plot", "./out.wav"},
                  "is the output file"},
        ErrorCase{"PlotIsALinkToTheInput", {"--module", kModule, "in.wav", "new.wav", "--plot", "link.wav"},
                  "is the input file"},
        ErrorCase{"SnapshotIsAHardLinkToTheInput",
                  {"--module", kModule, "in.wav", "new.wav", "--snapshot", "hard.wav"}, "is the input file"},
        ErrorCase{"PlotIsALinkToTheOutput",
                  {"--module", kModule, "in.wav", "out.wav", "--plot", "outlink.wav"}, "is the output file"},
        ErrorCase{"PlotIsADanglingLinkToTheNewOutput",
                  {"--module", kModule, "in.wav", "new.wav", "--plot", "tonew.png"}, "is the output file"},
        ErrorCase{"SnapshotIsADanglingLinkToTheNewOutput",
                  {"--module", kModule, "in.wav", "new.wav", "--snapshot", "tonew.png"},
                  "is the output file"},
        ErrorCase{"PlotAndSnapshotAreOneNewFile",
                  {"--module", kModule, "in.wav", "new.wav", "--plot", "p.png", "--snapshot", "./p.png"},
                  "is the --snapshot picture file"},
        ErrorCase{"SnapshotOnlyPlotIsTheOutput",
                  {"--module", kModule, "in.wav", "new.wav", "--snapshot", "new.wav"}, "is the output file"},
        // Formats that cannot be written are named as such.
        ErrorCase{"OggAtASampleRateVorbisRefuses", {"--module", kModule, "high.wav", "new.ogg"}, "384000 Hz"},
        ErrorCase{"ExtensionOfAFormatNotWritten", {"--module", kModule, "in.wav", "new.mp3"},
                  "cannot write .mp3 files"},
        // Refused before writing, where the length is known.
        ErrorCase{"AiffBeyondFourGiB",
                  {"--module", kModule, "--float", "--tail", "12180", "in.wav", "new.aiff"},
                  "more than aiff files can hold (4 GiB)"}),
    [](const auto& param) { return std::string(param.param.name); });

// Every bad command line exits 2 with one line, before anything is loaded or
// written.
TEST_F(RenderCli, BadCommandLinesExitTwo) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  fs::create_directory(file("a"));
  fs::create_directory(file("b"));
  writeTestSound(file("a/same.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeTestSound(file("b/same.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  fs::create_directory(file("into"));
  const std::vector<std::string> before = listing();
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--program", "16", "in.wav", "out.wav"}, "program number 0-15"},
      {{"--program", "-1", "in.wav", "out.wav"}, "program number 0-15"},
      {{"--program=x", "--list"}, "program number 0-15"},
      {{"--float=no", "in.wav", "out.wav"}, "--float takes no value"},
      {{"--list=yes"}, "--list takes no value"},
      {{"--quiet=1", "in.wav", "out.wav"}, "--quiet takes no value"},
      {{"--module", "", "in.wav", "out.wav"}, "--module needs a path"},
      {{"--module=", "--list"}, "--module needs a path"},
      {{"--demo", "d", "--plot", "p.png"}, "--plot does not go with --demo"},
      {{"--demo", "d", "--snapshot", "s.png"}, "--snapshot does not go with --demo"},
      {{"--demo", "d", "--float"}, "--float does not go with --demo"},
      {{"--demo", "d", "--format", "flac"}, "--format does not go with --demo"},
      {{"--bogus", "in.wav", "out.wav"}, "unknown option --bogus"},
      {{"in.wav"}, "expected INPUT OUTPUT"},
      {{"in.wav", "x.wav", "y.wav"}, "give -o FOLDER"},
      {{"-o", "missing", "in.wav"}, "no such folder missing"},
      {{"-o", "into", "a/same.wav", "b/same.wav"}, "would both be written to into/same.wav"},
      {{"-o", "into", "--format", "aiff", "in.wav", "a/in.flac"}, "would both be written to into/in.aiff"},
      {{"--plot", "-", "in.wav", "out.wav"}, "--plot - : the picture cannot go to standard output"},
      {{"--plot=-", "in.wav", "-"}, "--plot - : the picture cannot go to standard output"},
      {{"--snapshot", "-"}, "--snapshot - : the picture cannot go to standard output"},
      {{"--snapshot", "s.png", "--scale", "3"}, "--scale needs 1, 1.5 or 2, not '3'"},
      {{"--snapshot", "s.png", "--scale", "1.50"}, "--scale needs 1, 1.5 or 2"},
      {{"--scale", "2", "--list"}, "--scale goes with --snapshot"},
      {{"-o", "into", "-"}, "not standard input"},
      {{"--list", "in.wav", "-"}, "would both write to standard output"},
      {{"-o", "into", "--plot", "p.png", "in.wav", "a/same.wav"}, "take one INPUT"},
  };
  for (const auto& c : cases) {
    const RunResult result = render(c.args);
    EXPECT_EQ(result.status, 2) << c.args.front() << ": " << result.err;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(listing(), before);
  EXPECT_TRUE(fs::is_empty(file("into")));
}

// The message; what follows it is a sanitizer's report, if any.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST_F(RenderCli, FileSizeLimitFailsTheWriteAndKeepsTheOldOutput) {
  // A file size limit makes writes fail as a full disk does; the full disk
  // itself cannot be made without mounting a file system.
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.0);
  writeText(file("out.wav"), "the previous output\n");
  const std::vector<std::string> before = listing();
  const RunResult result = render({"in.wav", "out.wav"}, {64 * 1024, false});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("cannot write out.wav"), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_EQ(readText(file("out.wav")), "the previous output\n");
  EXPECT_EQ(listing(), before);
  // The audio fits, the picture does not: the message names the picture (not
  // its temporary file) and why.
  writeTestSound(file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 0.1);
  const std::vector<std::string> withShort = listing();
  for (const char* picture : {"--plot", "--snapshot"}) {
    const RunResult failed = render({"--tail", "0", picture, "picture.png", "short.wav", "short-out.wav"},
                                    {16 * 1024, false});
    EXPECT_EQ(failed.status, 1) << picture << ": " << failed.err;
    EXPECT_EQ(firstLine(failed.err), "quorvane-render: cannot write picture.png: File too large")
        << picture;
    EXPECT_EQ(listing(), withShort) << picture;
  }
}

// Runs the renderer with `args` in `folder`, where "full" is a file system of
// `pages` pages of 4 KiB, private to the run (a mount namespace of its own, a
// user namespace too when not root). stdout: what is left in "full"
// afterwards. Status 77 when no such file system can be had here.
RunResult renderOnAFullDisk(const fs::path& folder, std::uintmax_t pages,
                            const std::vector<std::string>& args) {
  std::vector<std::string> line = {
      "/usr/bin/unshare", geteuid() == 0 ? "-m" : "-Urm", "/bin/sh", "-c",
      "mount -t tmpfs -o size=" + std::to_string(pages * 4) + "k tmpfs full 2>/dev/null || exit 77\n"
      "\"$0\" \"$@\"; status=$?; ls -A full; exit $status",
      QR_RENDERER, "--module", QR_MODULE};
  line.insert(line.end(), args.begin(), args.end());
  return run(folder, line, {}, true);
}

TEST_F(RenderCli, FullDiskNamesTheFileAndTheCause) {
  // Each case fills the disk with one file and writes the others beside the
  // input. FLAC and Vorbis write the last of their data while the file is
  // closed: their disk is one page short of the file, so that it fills then.
  // Noise: Vorbis gives it pages of full size up to the end.
  std::vector<float> noise(2 * 3 * 44100);
  std::uint32_t state = 1;
  for (float& sample : noise) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<float>(state >> 8) / (1 << 24) - 0.5f;
  }
  writeSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, noise);
  fs::create_directory(file("full"));
  const struct {
    std::vector<std::string> args;
    const char* file;
    const char* sizedBy;  // a file of the same content, or null for one page
  } cases[] = {
      {{"--tail", "0", "in.wav", "full/out.wav"}, "full/out.wav", nullptr},
      {{"--tail", "0", "in.wav", "full/out.flac"}, "full/out.flac", "same.flac"},
      {{"--tail", "0", "in.wav", "full/out.ogg"}, "full/out.ogg", "same.ogg"},
      {{"--tail", "0", "--snapshot", "full/editor.png", "in.wav", "out.wav"}, "full/editor.png", nullptr},
      {{"--tail", "0", "--plot", "full/plot.png", "in.wav", "out.wav"}, "full/plot.png", nullptr},
      {{"--snapshot", "full/editor.png"}, "full/editor.png", nullptr},
  };
  for (const auto& c : cases) {
    std::uintmax_t pages = 1;
    if (c.sizedBy) {
      ASSERT_EQ(render({"--tail", "0", "in.wav", c.sizedBy}).status, 0) << c.sizedBy;
      pages = (fs::file_size(file(c.sizedBy)) - 1) / 4096;
      fs::remove(file(c.sizedBy));
    }
    const std::vector<std::string> before = listing();
    const RunResult result = renderOnAFullDisk(folder, pages, c.args);
    if (result.status == 77 || result.status == -1 || result.err.find("unshare") != std::string::npos)
      GTEST_SKIP() << "no file system of its own for the run here: " << result.err;
    EXPECT_EQ(result.status, 1) << c.file << ": " << result.err;
    EXPECT_EQ(firstLine(result.err),
              "quorvane-render: cannot write " + std::string(c.file) + ": No space left on device");
    EXPECT_EQ(result.out, "") << c.file << ": left on the full disk";
    EXPECT_EQ(listing(), before) << c.file;
  }
}

// Where a started renderer's standard streams go: descriptors of the test's
// (pipes), or -1 for the test's own stdin and stdout; stderr into the file
// `errPath`, or /dev/null.
struct Streams {
  int in = -1;
  int out = -1;
  fs::path errPath;
};

// Starts the renderer with `args` in `folder`.
pid_t start(const fs::path& folder, std::vector<std::string> args, const Streams& streams = {}) {
  args.insert(args.begin(), {QR_RENDERER, "--module", QR_MODULE});
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int err = streams.errPath.empty()
                        ? open("/dev/null", O_WRONLY)
                        : open(streams.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, STDERR_FILENO);
    if (streams.in >= 0) dup2(streams.in, STDIN_FILENO);
    if (streams.out >= 0) dup2(streams.out, STDOUT_FILENO);
    // Only the renderer's own ends of the pipes stay open in it.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// The exit status, or -1 when the renderer did not exit normally.
int finished(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The exit status if the child ends within `seconds`; otherwise it is killed
// and the answer is -2.
int finishedWithin(pid_t child, double seconds) {
  for (int waited = 0; waited < seconds * 1000; waited += 5) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(5000);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -2;
}

// The first hidden temporary file in `folder` whose name starts with `prefix`.
fs::path temporary(const fs::path& folder, const std::string& prefix) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored))
    if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path();
  return {};
}

TEST_F(RenderCli, InterruptedRunLeavesNothing) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.5);
  writeText(file("out.wav"), "the previous output\n");
  const std::vector<std::string> before = listing();
  // A closed terminal (SIGHUP) cleans up as Ctrl-C and kill do.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // One frame per call and a long tail keep it busy long enough to stop it.
    const pid_t child = start(folder, {"--block", "1", "--tail", "3600", "in.wav", "out.wav"});
    // Wait until the temporary file exists, then interrupt.
    for (int i = 0; i < 500 && listing().size() == before.size(); ++i) usleep(10000);
    kill(child, signal);
    EXPECT_EQ(finished(child), 130) << "signal " << signal;
    EXPECT_EQ(readText(file("out.wav")), "the previous output\n");
    EXPECT_EQ(listing(), before) << "signal " << signal;
  }
}

TEST_F(RenderCli, InterruptWhilePicturesAreDrawnLeavesNothing) {
  // The signal comes at several moments after the audio is complete: its
  // temporary file has its full length, the editor picture is written, the
  // plot is written. Either the run ends 130 and writes nothing, or it was
  // done before the signal and wrote everything: never some of it.
  constexpr int kFrames = 44100;
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.0);
  const std::string previous = "the previous output\n";
  writeText(file("out.wav"), previous);
  const std::vector<std::string> before = listing();
  const struct {
    const char* moment;
    const char* prefix;  // of the temporary file watched
    std::uintmax_t size;  // that it has reached
  } moments[] = {
      {"audio complete", ".out.wav.", 44 + 2 * kFrames * 4},  // header and 16-bit stereo frames
      {"editor picture written", ".editor.png.", 1},
      {"plot written", ".plot.png.", 1},
  };
  const fs::path errPath = folder / ".log";
  for (const auto& m : moments) {
    const pid_t child = start(folder, {"--block", "4", "--tail", "1", "--snapshot", "editor.png",
                                       "--plot", "plot.png", "in.wav", "out.wav"},
                              {-1, -1, errPath});
    bool reached = false;
    for (int i = 0; i < 40000 && !reached; ++i) {
      const fs::path watched = temporary(folder, m.prefix);
      std::error_code ignored;
      reached = !watched.empty() && fs::file_size(watched, ignored) >= m.size;
      if (!reached) usleep(250);
    }
    kill(child, SIGINT);
    const int status = finished(child);
    const std::string log = readText(errPath);
    fs::remove(errPath);
    if (!reached) {
      ADD_FAILURE() << m.moment << ": never seen; status " << status << ": " << log;
    } else if (status == 130) {
      EXPECT_NE(log.find("interrupted; nothing written"), std::string::npos) << m.moment << ": " << log;
      EXPECT_EQ(readText(file("out.wav")), previous) << m.moment;
      EXPECT_EQ(listing(), before) << m.moment;
    } else {
      // Done before the signal arrived: every file complete.
      EXPECT_EQ(status, 0) << m.moment << ": " << log;
      EXPECT_EQ(readSound(file("out.wav")).info.frames, 2 * kFrames) << m.moment;
      EXPECT_TRUE(isPng(file("editor.png")) && isPng(file("plot.png"))) << m.moment;
      fs::remove(file("editor.png"));
      fs::remove(file("plot.png"));
      writeText(file("out.wav"), previous);
    }
  }
}

TEST_F(RenderCli, InterruptedDemoLeavesNothing) {
  // Full feedback keeps the demo's tail at its longest; one frame per call.
  const pid_t child = start(folder, {"--block", "1", "--set", "FeedBack1=100%", "--demo", "show"});
  bool rendering = false;
  for (int i = 0; i < 1000 && !rendering; ++i) {
    rendering = !temporary(file("show"), ".wet.wav.").empty();
    if (!rendering) usleep(5000);
  }
  ASSERT_TRUE(rendering);
  kill(child, SIGINT);
  EXPECT_EQ(finished(child), 130);
  EXPECT_TRUE(fs::is_empty(file("show"))) << "the interrupted demo left files";
}

TEST_F(RenderCli, PlotMemoryDoesNotGrowWithTheInput) {
  // Ten seconds and ten minutes at 8 kHz; without reducing as it reads, the
  // plot would keep 16 bytes a frame, 75 MB more for the longer one.
  writeTestSound(file("short.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 10.0);
  writeTestSound(file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 600.0);
  const RunResult shortRun = render({"--tail", "0", "--block", "4096", "--plot", "short.png",
                                     "short.wav", "short-out.wav"});
  const RunResult longRun = render({"--tail", "0", "--block", "4096", "--plot", "long.png",
                                    "long.wav", "long-out.wav"});
  ASSERT_EQ(shortRun.status, 0) << shortRun.err;
  ASSERT_EQ(longRun.status, 0) << longRun.err;
  EXPECT_TRUE(isPng(file("long.png")));
  EXPECT_LT(longRun.maxRssKb - shortRun.maxRssKb, 16 * 1024)
      << "short " << shortRun.maxRssKb << " kB, long " << longRun.maxRssKb << " kB";
}

// ---------------------------------------------------------------------------
// Replacing files: the old file's mode is kept, links are written through,
// and what the user may not write is refused.

TEST_F(RenderCli, ReplacingKeepsTheModeAndWritesThroughLinks) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeText(file("private.wav"), "old\n");
  fs::permissions(file("private.wav"), fs::perms::owner_read | fs::perms::owner_write);
  writeText(file("target.wav"), "old\n");
  fs::create_symlink("target.wav", file("link.wav"));
  fs::create_directory(file("sub"));
  fs::create_symlink("../fresh.wav", file("sub/dangling.wav"));

  ASSERT_EQ(render({"in.wav", "private.wav"}).status, 0);
  EXPECT_EQ(fs::status(file("private.wav")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(render({"in.wav", "link.wav"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(file("link.wav")));
  EXPECT_EQ(readSound(file("target.wav")).info.channels, 2);
  ASSERT_EQ(render({"in.wav", "sub/dangling.wav"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(file("sub/dangling.wav")));
  EXPECT_EQ(readSound(file("fresh.wav")).info.channels, 2);
}

TEST_F(RenderCli, WriteProtectedOutputIsRefused) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeText(file("protected.wav"), "old\n");
  fs::permissions(file("protected.wav"), fs::perms::owner_read | fs::perms::group_read |
                                             fs::perms::others_read);
  // Root may write anything: the renderer then runs as nobody, in a folder
  // that nobody may write in.
  std::vector<std::string> args = {"--module", QR_MODULE, "in.wav", "protected.wav"};
  bool asNobody = false;
  if (geteuid() == 0) {
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "root, and no setpriv to be nobody";
    fs::permissions(folder, fs::perms::all);
    args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                               "--clear-groups", QR_RENDERER});
    asNobody = true;
  }
  const RunResult refused = run(folder, args, {}, asNobody);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot write protected.wav: Permission denied"), std::string::npos)
      << refused.err;
  EXPECT_EQ(readText(file("protected.wav")), "old\n");
}

TEST_F(RenderCli, OutputNamesUpToTheLongestAFolderTakes) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const std::size_t length : {250, 254, 255}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const RunResult result = render({"--tail", "0", "in.wav", name, "--plot", name.substr(1, length - 5) + ".png"});
    EXPECT_EQ(result.status, 0) << length << ": " << result.err;
    EXPECT_EQ(readSound(file(name)).info.channels, 2) << length;
  }
}

TEST_F(RenderCli, ModuleNamedWithoutAFolderIsTheFileHere) {
  fs::copy_file(QR_MODULE, file("QuorvaneEnsemble.so"));
  const RunResult result = run(folder, {"--module", "QuorvaneEnsemble.so", "--list"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("program 0 ", 0), 0u) << result.out;
}

TEST_F(RenderCli, Mp3IntoWavBecomesPcmAndSaysSo) {
  writeTestSound(file("in.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, 0.5);
  const RunResult result = render({"--tail", "0.1", "in.mp3", "out.wav"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(readSound(file("out.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_NE(result.err.find("cannot hold MPEG"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("16 bit PCM"), std::string::npos) << result.err;
  EXPECT_EQ(render({"-q", "--tail", "0.1", "in.mp3", "quiet.wav"}).err, "");
}

TEST_F(RenderCli, IntegerOutputThatClipsIsReported) {
  std::vector<float> samples = testSignal(4410, 2, 44100);
  for (int i = 0; i < 7; ++i) samples[100 + i] = 1.5f;
  writeSound(file("loud.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, samples);
  const std::vector<std::string> dry = join({"--tail", "0"}, kDryOnly);
  const RunResult clipped = render(join(dry, {"loud.wav", "out16.flac"}));
  EXPECT_EQ(clipped.status, 0);
  // FLAC takes no float: 24-bit, and the samples beyond full scale clip.
  EXPECT_NE(clipped.err.find("warning: 7 samples clipped in out16.flac; --float keeps them"),
            std::string::npos) << clipped.err;
  EXPECT_EQ(render(join(dry, {"--float", "loud.wav", "float.wav"})).err, "");
  EXPECT_EQ(render(join(dry, {"--quiet", "loud.wav", "quiet.flac"})).err, "");
}

// ---------------------------------------------------------------------------
// Command line as sox users know it

TEST_F(RenderCli, VersionHelpAndTheEndOfOptions) {
  const RunResult version = render({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("quorvane-render ", 0), 0u) << version.out;
  const RunResult help = render({"--help"});
  EXPECT_NE(help.out.find("-h, --help"), std::string::npos);
  EXPECT_NE(help.out.find("-q, --quiet"), std::string::npos);
  EXPECT_NE(help.out.find("--version"), std::string::npos);
  writeTestSound(file("-in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const RunResult ended = render({"--tail", "0", "--", "-in.wav", "-out.wav"});
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(readSound(file("-out.wav")).info.channels, 2);
}

TEST_F(RenderCli, StandardInputAndOutputInPipes) {
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // Each against the same render from file to file.
  const struct {
    const char* command;
    const char* output;
    const char* reference;
    int format;
  } cases[] = {
      {"cat in.wav | $R --module $M --tail 0.2 --format au - - | cat > piped.au", "piped.au",
       "reference.au", SF_FORMAT_AU | SF_FORMAT_PCM_16},
      {"$R --module $M --tail 0.2 --format flac in.wav - > redirected.flac", "redirected.flac",
       "reference.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
      {"cat in.wav | $R --module $M --tail 0.2 - stdin.wav", "stdin.wav", "reference.wav",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"$R --module $M --tail 0.2 in.wav - | cat > piped.wav", "piped.wav", "reference.wav",
       SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {"cat in.wav | $R --module $M --tail 0.2 --format ogg - - | cat > piped.ogg", "piped.ogg",
       "reference.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"$R --module $M --tail 0.2 --format wav in.wav - > redirected.wav", "redirected.wav",
       "reference.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(render({"--tail", "0.2", "in.wav", c.reference}).status, 0);
    const Sound reference = readSound(file(c.reference));
    const RunResult result = runShell(folder, c.command);
    ASSERT_EQ(result.status, 0) << c.command << ": " << result.err;
    const Sound piped = readSound(file(c.output));
    EXPECT_EQ(piped.info.format, c.format) << c.command;
    ASSERT_EQ(piped.samples.size(), reference.samples.size()) << c.command;
    EXPECT_TRUE(piped.samples == reference.samples) << c.command;
  }
  // Ogg into a pipe is the same stream as into a file, byte for byte.
  EXPECT_TRUE(readText(file("piped.ogg")) == readText(file("reference.ogg")));
  const Sound reference = readSound(file("reference.au"));
  // Raw samples: exactly the frames, 16-bit little-endian.
  ASSERT_EQ(runShell(folder, "$R --module $M --tail 0.2 --format raw in.wav - | cat > out.raw").status, 0);
  EXPECT_EQ(fs::file_size(file("out.raw")), static_cast<std::uintmax_t>(reference.info.frames * 4));
  // FLAC's stream information is completed at the end: not into a pipe.
  const RunResult refused = runShell(folder, "$R --module $M --format flac in.wav - | cat > /dev/null");
  EXPECT_EQ(refused.status, 0);  // the status of cat
  EXPECT_NE(refused.err.find("(a pipe): --format wav, au, ogg or raw"), std::string::npos)
      << refused.err;
}

TEST_F(RenderCli, SeveralInputsIntoAFolder) {
  writeTestSound(file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeTestSound(file("b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1);
  writeText(file("bad.wav"), "not a sound\n");
  fs::create_directory(file("out"));
  writeText(file("out/bad.wav"), "the previous output\n");
  const RunResult some = render({"--tail", "0", "-o", "out", "a.wav", "bad.wav", "b.flac"});
  EXPECT_EQ(some.status, 1);
  EXPECT_NE(some.err.find("cannot read bad.wav"), std::string::npos) << some.err;
  EXPECT_NE(some.err.find("2 of 3 files rendered into out; failed: bad.wav"), std::string::npos)
      << some.err;
  EXPECT_EQ(readSound(file("out/a.wav")).info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(readSound(file("out/b.flac")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  EXPECT_EQ(readText(file("out/bad.wav")), "the previous output\n");
  const RunResult all = render({"--tail", "0", "--output=out", "a.wav", "b.flac"});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.err.find("2 of 2 files rendered"), std::string::npos) << all.err;
}

TEST_F(RenderCli, OutputFolderWithAFormatNamesEachFileByIt) {
  writeTestSound(file("a.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  writeTestSound(file("b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
  writeTestSound(file("c.aif"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
  fs::create_directory(file("out"));
  const RunResult result =
      render({"--tail", "0", "-o", "out", "--format", "aiff", "a.wav", "b.flac", "c.aif"});
  ASSERT_EQ(result.status, 0) << result.err;
  // An extension that names the format already stays as the user spelt it.
  for (const char* name : {"out/a.aiff", "out/b.aiff", "out/c.aif"})
    EXPECT_EQ(readSound(file(name)).info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF) << name;
  EXPECT_FALSE(fs::exists(file("out/a.wav")));
  EXPECT_FALSE(fs::exists(file("out/b.flac")));
}

TEST_F(RenderCli, InterruptedBatchKeepsAndNamesTheFilesWritten) {
  // The second input is a named pipe that no one writes: the renderer waits
  // on it, after the first file is complete, until the signal comes.
  writeTestSound(file("first.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(mkfifo(file("second.wav").c_str(), 0644), 0);
  fs::create_directory(file("out"));
  const fs::path errPath = folder / ".log";
  const pid_t child =
      start(folder, {"--tail", "0", "-o", "out", "first.wav", "second.wav"}, {-1, -1, errPath});
  for (int i = 0; i < 1000 && !fs::exists(file("out/first.wav")); ++i) usleep(5000);
  usleep(100000);
  kill(child, SIGINT);
  EXPECT_EQ(finishedWithin(child, 5.0), 130);
  EXPECT_NE(readText(errPath).find("interrupted; 1 of 2 files written (out/first.wav), the rest not"),
            std::string::npos)
      << readText(errPath);
  EXPECT_EQ(readSound(file("out/first.wav")).info.channels, 2);
  EXPECT_EQ(std::distance(fs::directory_iterator(file("out")), fs::directory_iterator()), 1);
}

// A 44-byte WAV header; `dataSize` as the data chunk's size.
std::string wavHeader(int channels, int sampleRate, int bits, bool floating, std::uint32_t dataSize) {
  std::string header;
  auto put = [&](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += static_cast<char>(value >> (8 * i));
  };
  const int frameBytes = channels * bits / 8;
  header += "RIFF";
  put(36 + dataSize, 4);
  header += "WAVEfmt ";
  put(16, 4);
  put(floating ? 3 : 1, 2);
  put(channels, 2);
  put(sampleRate, 4);
  put(sampleRate * frameBytes, 4);
  put(frameBytes, 2);
  put(bits, 2);
  header += "data";
  put(dataSize, 4);
  return header;
}

bool writeAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t sent = write(descriptor, bytes, count);
    if (sent <= 0) return false;
    bytes += sent;
    count -= static_cast<std::size_t>(sent);
  }
  return true;
}

TEST_F(RenderCli, StalledPipesDoNotHoldOffAStop) {
  // Ten seconds of audio give far more output than a pipe holds.
  writeTestSound(file("long.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 10.0);
  const std::vector<std::string> before = listing();
  for (const bool stalledInput : {true, false})
    for (const int signal : {SIGTERM, SIGINT}) {
      int in[2], out[2];
      ASSERT_EQ(pipe(in), 0);
      ASSERT_EQ(pipe(out), 0);
      // An input that never comes, or an output that no one reads.
      const pid_t child =
          start(folder, {"--tail", "0", stalledInput ? "-" : "long.wav", stalledInput ? "out.wav" : "-"},
                {stalledInput ? in[0] : -1, out[1], {}});
      close(in[0]);
      close(out[1]);
      usleep(300000);  // the renderer waits on the pipe by now
      kill(child, signal);
      EXPECT_EQ(finishedWithin(child, 3.0), 130)
          << (stalledInput ? "stalled input" : "stalled output") << ", signal " << signal;
      close(in[1]);
      close(out[0]);
      EXPECT_EQ(listing(), before);
    }
}

TEST_F(RenderCli, PipedWavGoesOutWithItsFirstSamples) {
  // sox takes standard input for WAV only when its first read holds 256
  // bytes. While the input waits after its header and ten frames, the
  // renderer has sent nothing, or enough.
  signal(SIGPIPE, SIG_IGN);  // a renderer that ended early fails the test, not kills it
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = start(folder, {"--tail", "0", "-", "-"}, {in[0], out[1], {}});
  close(in[0]);
  close(out[1]);
  const std::string stream = wavHeader(2, 44100, 16, false, 0x7FFFF000) + std::string(40, '\1');
  ASSERT_TRUE(writeAll(in[1], stream.data(), stream.size()));
  usleep(300000);
  int queued = -1;
  ASSERT_EQ(ioctl(out[0], FIONREAD, &queued), 0);
  EXPECT_TRUE(queued == 0 || queued >= 256) << queued << " bytes";
  close(in[1]);
  std::string piped;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof(buffer))) > 0;)
    piped.append(buffer, static_cast<std::size_t>(got));
  close(out[0]);
  EXPECT_EQ(finished(child), 0);
  EXPECT_EQ(piped.rfind("RIFF", 0), 0u);
  EXPECT_EQ(piped.size(), 44u + 40u);

  // As the README shows it, every time.
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (int run = 0; run < 5; ++run) {
    const RunResult result = runShell(folder, "$R --module $M in.wav - | sox - -n stat 2>&1");
    EXPECT_NE(result.out.find("Samples read"), std::string::npos) << result.out;
  }
}

TEST_F(RenderCli, PipedWavKeepsTheSampleFormatAndCarriesNoPeakChunk) {
  // sox writes 24 and 32 bits as WAVE_FORMAT_EXTENSIBLE; float WAV has a
  // PEAK chunk in a file, with the time of writing.
  const struct {
    const char* name;
    int format;
  } cases[] = {
      {"wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
      {"extensible24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24},
      {"extensible32", SF_FORMAT_WAVEX | SF_FORMAT_PCM_32},
      {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
  };
  for (const auto& c : cases) {
    writeTestSound(file("in.wav"), c.format);
    ASSERT_EQ(render({"--tail", "0.1", "in.wav", "file.wav"}).status, 0) << c.name;
    const RunResult result = runShell(folder, "$R --module $M --tail 0.1 in.wav - | cat > piped.wav");
    ASSERT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.err, "") << c.name;
    const Sound piped = readSound(file("piped.wav"));
    EXPECT_EQ(piped.info.format, c.format) << c.name;
    EXPECT_TRUE(piped.samples == readSound(file("file.wav")).samples) << c.name;
    const std::string bytes = readText(file("piped.wav"));
    EXPECT_EQ(bytes.substr(0, bytes.find("data")).find("PEAK"), std::string::npos) << c.name;
  }
}

TEST_F(RenderCli, WavStreamOfUnknownLengthIsReadAsAStream) {
  // The sizes that stand for "unknown" in a WAV header: sox's (and the
  // renderer's own) 2 GiB, ffmpeg's 4 GiB. Such a stream has no length to
  // draw a plot over, and all of it is read.
  const std::vector<float> samples = testSignal(11025, 2, 44100);
  std::vector<short> pcm(samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = static_cast<short>(samples[i] * 32767.0f);
  for (const std::uint32_t unknown : {0x7FFFF000u, 0xFFFFFFFFu}) {
    writeText(file("stream.wav"), wavHeader(2, 44100, 16, false, unknown) +
                                      std::string(reinterpret_cast<const char*>(pcm.data()),
                                                  pcm.size() * sizeof(short)));
    const RunResult plotted =
        runShell(folder, "cat stream.wav | $R --module $M --tail 0 --plot p.png - out.wav");
    EXPECT_EQ(plotted.status, 1) << unknown;
    EXPECT_NE(plotted.err.find("--plot needs an input of known length"), std::string::npos)
        << plotted.err;
    const RunResult rendered = runShell(folder, "cat stream.wav | $R --module $M --tail 0 - out.wav");
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(readSound(file("out.wav")).info.frames, 11025) << unknown;
  }
}

TEST_F(RenderCli, WavOutputBecomesRf64OnlyPastFourGiB) {
  // Float stereo with a tail of 9130 s is 3 GiB, past what a signed 32-bit
  // count holds; 12180 s is past 4 GiB. The header is out long before the
  // audio: read its first bytes, then stop the render.
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 0.1);
  const std::vector<std::string> before = listing();
  const struct {
    const char* tail;
    const char* magic;
  } cases[] = {{"9130", "RIFF"}, {"12180", "RF64"}};
  for (const auto& c : cases) {
    const pid_t child = start(folder, {"--float", "--tail", c.tail, "in.wav", "long.wav"});
    std::string magic;
    for (int i = 0; i < 2000 && magic.size() < 4; ++i) {
      const fs::path pending = temporary(folder, ".long.wav.");
      if (!pending.empty()) {
        char first[4] = {};
        std::ifstream(pending, std::ios::binary).read(first, sizeof(first));
        magic.assign(first, strnlen(first, sizeof(first)));
      }
      if (magic.size() < 4) usleep(2000);
    }
    kill(child, SIGTERM);
    EXPECT_EQ(finished(child), 130);
    EXPECT_EQ(magic, c.magic) << "tail " << c.tail;
    EXPECT_EQ(listing(), before);
  }
}

TEST_F(RenderCli, SummaryLineOnATerminal) {
  if (const std::string why = noTerminal(); !why.empty()) GTEST_SKIP() << why;
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.0);
  const RunResult shown = render({"--tail", "0", "in.wav", "out.wav"}, {RLIM_INFINITY, true});
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.err.find("out.wav: 1.00 s of audio in "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find("x real time), peak -"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" dBFS"), std::string::npos) << shown.err;
  EXPECT_EQ(render({"-q", "in.wav", "quiet.wav"}, {RLIM_INFINITY, true}).err, "");
}


// ---------------------------------------------------------------------------
// Long runs (label long), left out of the ordinary run.

class RenderCliLong : public RenderCli {};

TEST_F(RenderCliLong, WavStreamOfUnknownLengthIsReadPastTwoGiB) {
  // 64-bit float stereo under sox's header for a stream of unknown length,
  // a million frames past the 2 GiB the header counts, made as it is sent.
  constexpr std::int64_t kFrames = 0x7FFFF000 / 16 + 1000000;
  signal(SIGPIPE, SIG_IGN);  // a renderer that ended early fails the test, not kills it
  int in[2], out[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = start(folder, {"--tail", "0", "--block", "4096", "--format", "raw", "-", "-"},
                            {in[0], out[1], {}});
  close(in[0]);
  close(out[1]);
  std::thread sender([&] {
    const std::string header = wavHeader(2, 44100, 64, true, 0x7FFFF000);
    std::vector<char> chunk(1 << 20, 0);
    bool sent = writeAll(in[1], header.data(), header.size());
    const auto chunkBytes = static_cast<std::int64_t>(chunk.size());
    for (std::int64_t left = kFrames * 16; sent && left > 0; left -= chunkBytes)
      sent = writeAll(in[1], chunk.data(), static_cast<std::size_t>(std::min(left, chunkBytes)));
    close(in[1]);
  });
  std::int64_t received = 0;
  std::vector<char> buffer(1 << 20);
  for (ssize_t got; (got = read(out[0], buffer.data(), buffer.size())) > 0;) received += got;
  close(out[0]);
  sender.join();
  EXPECT_EQ(finished(child), 0);
  EXPECT_EQ(received, kFrames * 16);
}

TEST_F(RenderCliLong, WavBeyondFourGiBIsWrittenAsRf64) {
  // 0.1 s of input and 12180 s of tail in float: 4.3 GB, past the 4 GiB that
  // a WAV header can count.
  const fs::space_info space = fs::space(folder);
  if (space.available < 6ull << 30) GTEST_SKIP() << "needs 6 GB free in " << folder;
  writeTestSound(file("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 0.1);
  const RunResult result =
      render({"--float", "--block", "4096", "--tail", "12180", "in.wav", "long.wav"});
  ASSERT_EQ(result.status, 0) << result.err;
  SF_INFO info{};
  SNDFILE* long_ = sf_open(file("long.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(long_, nullptr) << sf_strerror(nullptr);
  sf_close(long_);
  EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
  EXPECT_EQ(info.frames, 4410 + 12180LL * 44100);
  fs::remove(file("long.wav"));
}

}  // namespace
