// quorvane-render: puts sound files through the Quorvane Ensemble module the
// way a host does, without a host.
#include "tools/render/Demo.h"
#include "tools/render/EffectSession.h"
#include "tools/render/ParameterKeys.h"
#include "tools/render/Render.h"
#include "tools/render/Snapshot.h"
#include "tools/render/SoundFiles.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage = R"(usage: quorvane-render [options] INPUT OUTPUT
       quorvane-render --list [--program N] [--set NAME=VALUE]...
       quorvane-render --snapshot FILE.png [--program N] [--set NAME=VALUE]...
       quorvane-render --demo [DIR] [options]

Puts a sound file through the Quorvane Ensemble effect, loaded from its VST 2
module as a host loads it, and writes the stereo result.

  --module PATH       the module to load; by default the QuorvaneEnsemble.so
                      installed beside the renderer (../lib/vst) or built
                      beside it (../../module)
  --program N         select program N (0-15) first
  --set NAME=VALUE    set a parameter, after the program, in the order given.
                      NAME: Delay1 Depth1 Speed1 FeedBack1 Delay2 Depth2
                      Speed2 FeedBack2 DryMix WetMix SerialMod NegDelay RandAmt
                      SlowMod (any case) or the index 0-13. VALUE: normalised
                      0...1, or in the unit the effect displays: 12.5ms,
                      -40%, on/off; Speed1/Speed2 take their displayed 0-100
                      as a percentage (50%)
  --list              print the parameter table and program as the effect
                      shows them (after --program and --set)
  --block N           frames per processing call (default 512)
  --tail SECONDS      silence appended to let the delay lines empty. Default:
                      until the feedback has died away by 96 dB, counting
                      Delay + Depth per pass round the loop (100 ms at most),
                      at least 2 s, at most 60 s (at +-100 % feedback the
                      lines never empty: give --tail)
  --format NAME       output container: wav, w64, aiff, caf, flac, ogg. Default:
                      the one the output's extension names, else the input's
  --float             write 32-bit float samples (default: the input's format)
  --snapshot FILE.png the editor as it looks with these settings
  --plot FILE.png     input and output compared: waveforms and spectrograms
  --demo [DIR]        without INPUT: synthesize a phrase of chords and write
                      dry.wav, wet.wav, editor.png and plot.png into DIR
                      (default quorvane-demo)
  --quiet             no progress line (there is none unless stderr is a
                      terminal)
  --help              this text

Reads what libsndfile reads (WAV, AIFF, FLAC, Ogg, ...); mono feeds both
inputs. Output files appear only when complete. Exit status: 0 done, 1 failed,
2 bad command line, 130 interrupted.
)";

enum Exit { kDone = 0, kFailed = 1, kBadUsage = 2, kInterrupted = 130 };

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "quorvane-render: %s\n", message.c_str());
  return status;
}

bool parseInteger(std::string_view text, long low, long high, long& value) {
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && value >= low &&
         value <= high;
}

bool parseSeconds(std::string_view text, double& value) {
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
         std::isfinite(value) && value >= 0.0 && value <= 24.0 * 3600.0;
}

void onStop(int) { render::stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  // A file size limit then fails the write instead of killing the process,
  // and the temporary file is cleaned up.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGINT, onStop);
  std::signal(SIGTERM, onStop);

  render::RenderOptions options;
  std::vector<std::string> positional;
  bool list = false, quiet = false, demo = false;
  std::string demoFolder;
  std::string modulePath;

  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    if (argument.rfind("--", 0) == 0) {
      const auto equals = argument.find('=');
      if (equals != std::string::npos) {
        inlineValue = argument.substr(equals + 1);
        argument.resize(equals);
        hasInline = true;
      }
    }
    auto value = [&](std::string& out) {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string text;
    if (argument == "--help" || argument == "-h") {
      std::fputs(kUsage, stdout);
      return kDone;
    } else if (argument == "--list") {
      list = true;
    } else if (argument == "--quiet" || argument == "-q") {
      quiet = true;
    } else if (argument == "--float") {
      options.floatSamples = true;
    } else if (argument == "--demo") {
      demo = true;
      if (hasInline) demoFolder = inlineValue;
    } else if (argument == "--module") {
      if (!value(modulePath)) return fail(kBadUsage, "--module needs a path");
    } else if (argument == "--program") {
      long program = 0;
      if (!value(text) || !parseInteger(text, 0, 1L << 30, program))
        return fail(kBadUsage, "--program needs a program number 0-15, not '" + text + "'");
      options.program = static_cast<int>(program);
    } else if (argument == "--set") {
      if (!value(text)) return fail(kBadUsage, "--set needs NAME=VALUE");
      render::Setting setting;
      std::string error;
      if (!render::parseSetting(text, setting, error)) return fail(kBadUsage, error);
      options.settings.push_back(setting);
    } else if (argument == "--block") {
      long block = 0;
      if (!value(text) || !parseInteger(text, 1, 1L << 20, block))
        return fail(kBadUsage, "--block needs a frame count 1-1048576, not '" + text + "'");
      options.blockFrames = static_cast<int>(block);
    } else if (argument == "--tail") {
      if (!value(text) || !parseSeconds(text, options.tailSeconds))
        return fail(kBadUsage, "--tail needs seconds 0-86400, not '" + text + "'");
    } else if (argument == "--format") {
      if (!value(text) || !(options.container = render::containerFromName(text)))
        return fail(kBadUsage, "--format '" + text + "' is not one of " + render::containerNames());
    } else if (argument == "--snapshot") {
      if (!value(options.snapshotPath) || options.snapshotPath.empty())
        return fail(kBadUsage, "--snapshot needs a file name");
    } else if (argument == "--plot") {
      if (!value(options.plotPath) || options.plotPath.empty())
        return fail(kBadUsage, "--plot needs a file name");
    } else if (argument.size() > 1 && argument[0] == '-') {
      return fail(kBadUsage, "unknown option " + argument + " (see --help)");
    } else {
      positional.push_back(argv[i]);
    }
  }

  const bool render = !positional.empty() && !demo;
  if (demo) {
    if (positional.size() > 1 || (!demoFolder.empty() && !positional.empty()))
      return fail(kBadUsage, "--demo takes one folder and no input file");
    if (!positional.empty()) demoFolder = positional[0];
    if (demoFolder.empty()) demoFolder = "quorvane-demo";
  } else if (render && positional.size() != 2) {
    return fail(kBadUsage, "expected INPUT OUTPUT (see --help)");
  } else if (!render && !list && options.snapshotPath.empty()) {
    std::fputs(kUsage, stderr);
    return kBadUsage;
  }
  if (!render && !demo && !options.plotPath.empty())
    return fail(kBadUsage, "--plot needs INPUT and OUTPUT");
  std::string error;

  if (modulePath.empty()) {
    modulePath = render::findDefaultModule(error);
    if (modulePath.empty()) return fail(kFailed, error);
  }
  options.modulePath = modulePath;
  options.progress = !quiet && isatty(STDERR_FILENO);

  if (list && !render::listParameters(options, error)) return fail(kFailed, error);
  if (demo) {
    if (!render::runDemo(demoFolder, options, error))
      return fail(render::stopRequested ? kInterrupted : kFailed, error);
    return kDone;
  }
  if (render) {
    render::RenderReport report;
    if (!render::renderFile(positional[0], positional[1], options, report, error))
      return fail(render::stopRequested ? kInterrupted : kFailed, error);
    return kDone;
  }
  if (!options.snapshotPath.empty() && !render::writeSnapshotOnly(options, error))
    return fail(kFailed, error);
  return kDone;
}
