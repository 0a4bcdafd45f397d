// quorvane-render: puts sound files through the Quorvane Ensemble module the
// way a host does, without a host.
#include "tools/render/Demo.h"
#include "tools/render/EffectSession.h"
#include "tools/render/ParameterKeys.h"
#include "tools/render/Render.h"
#include "tools/render/Snapshot.h"
#include "tools/render/SoundFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Goes to standard output with status 0 for --help, and to standard error with status 2 when the
// command line asks for nothing. Ranges and defaults are written out by hand here, so a change to
// the option parsing in main needs the same change in this text.
constexpr const char* kUsage = R"(usage: quorvane-render [options] INPUT OUTPUT
       quorvane-render [options] -o FOLDER INPUT...
       quorvane-render --list [--program N] [--set NAME=VALUE]...
       quorvane-render --snapshot FILE.png [--program N] [--set NAME=VALUE]...
       quorvane-render --demo [FOLDER] [--program N] [--set NAME=VALUE]...

Puts a sound file through the Quorvane Ensemble effect, loaded from its VST 2
module as a host loads it, and writes the stereo result. INPUT or OUTPUT "-"
is standard input or output.

  -o, --output FOLDER write each INPUT into FOLDER under its own name (with
                      --format, under the format's extension)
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
  --format NAME       output container: wav, w64, rf64, aiff, caf, au, flac,
                      ogg, raw. Default: the one the output's extension names,
                      else the input's. A WAV file past 4 GiB becomes RF64
  --float             write 32-bit float samples (default: the input's format)
  --snapshot FILE.png the editor as it looks with these settings
  --scale S           the snapshot at 1 (600 x 100, the default), 1.5 or 2
                      (1200 x 200)
  --plot FILE.png     input and output compared: waveforms and spectrograms
  --demo [FOLDER]     without INPUT: synthesize a phrase of chords and write
                      dry.wav, wet.wav, editor.png and plot.png into FOLDER
                      (default quorvane-demo)
  -q, --quiet         no progress line, summary, notes or warnings (the
                      progress line and summary appear only when stderr is a
                      terminal)
  -h, --help          this text
  --version           the program's version
  --                  the arguments that follow are files, even if they start
                      with -

Reads what libsndfile reads (WAV, AIFF, FLAC, Ogg, MP3, ...); mono feeds both
inputs. Standard input carries WAV, AU, Ogg and the like (not FLAC); standard
output takes wav, au, ogg or raw when it is a pipe (give --format), any format
when it is redirected into a file. A WAV stream of unknown length is read to
its end. Output files appear only when complete. Exit status: 0 done, 1 failed
(with several inputs: any of them), 2 bad command line, 130 interrupted (the
file being rendered is not written).
)";

// 130 is the shell's convention for a process ended by SIGINT (128 + 2). SIGTERM and SIGHUP lead
// to the same status, because onStop sets one flag for all three signals.
enum Exit { kDone = 0, kFailed = 1, kBadUsage = 2, kInterrupted = 130 };

// Hands the status back so that a caller can print and leave in one statement, `return fail(...)`.
// The job loop in main drops the result instead, to report one file and go on with the next. The
// message is printed even with --quiet.
int fail(int status, const std::string& message) {
  std::fprintf(stderr, "quorvane-render: %s\n", message.c_str());
  return status;
}

// The whole text must be the number: for "12x" from_chars succeeds but stops at the x, so the end
// pointer gives it away. Empty text and a number too large for a long are errors in `ec`. Use
// `value` only after a true answer, since an out-of-range number has already been stored in it.
bool parseInteger(std::string_view text, long low, long high, long& value) {
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() && value >= low &&
         value <= high;
}

// from_chars reads "inf" and "nan" as numbers, hence the isfinite test. The decimal sign is a dot
// whatever the locale. The upper bound is one day, the 86400 that the --tail message quotes.
bool parseSeconds(std::string_view text, double& value) {
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size() &&
         std::isfinite(value) && value >= 0.0 && value <= 24.0 * 3600.0;
}

// Standard input and output when they are pipes or terminals, and /dev/null.
bool inputWaits = false, outputWaits = false;
// Stays -1 if /dev/null cannot be opened; onStop then only sets the flag. It is opened ahead of
// time so that the handler has nothing to do but dup2.
int nullDescriptor = -1;

// Runs as a signal handler, so it may use only async-signal-safe calls; dup2 is one, while
// printing or allocating here could deadlock. errno is put back at the end because dup2 may change
// it while the interrupted code has yet to look at its own EINTR.
void onStop(int) {
  const int saved = errno;
  render::stopRequested = 1;
  // A read or write that waits on a pipe is interrupted, and libsndfile tries
  // it again: it then reads an empty stream and writes into nothing, and the
  // render reaches its next check at once however long the other end stalls.
  if (nullDescriptor >= 0) {
    if (inputWaits) dup2(nullDescriptor, STDIN_FILENO);
    // An output redirected into a regular file is left in place, since outputWaits is false for
    // it.
    if (outputWaits) dup2(nullDescriptor, STDOUT_FILENO);
  }
  errno = saved;
}

// Anything but a regular file counts: pipes, terminals, sockets, devices. A descriptor that is
// closed makes fstat fail and answers false, so onStop does not put /dev/null in its place.
bool isStream(int descriptor) {
  struct stat status {};
  return fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode);
}

// "in/take.wav" gives "take.wav". A path that ends in a slash gives an empty name, which main
// refuses for -o.
std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension ("take.flac" -> "take"); a name that
// starts with its only dot has none.
std::string stemOf(const std::string& name) {
  // The last dot counts, so "take.1.flac" becomes "take.1" and only the real extension goes.
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Full scale, 1.0, is 0.0 dBFS; 0.5 gives -6.0 and 2.0 gives 6.0, so a positive figure means the
// peak went beyond full scale. Zero has no logarithm and is named instead.
std::string levelText(float peak) {
  char text[32];
  if (peak > 0.0f)
    std::snprintf(text, sizeof(text), "%.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  else
    std::snprintf(text, sizeof(text), "silent");
  return text;
}

// One line after a render on a terminal.
void summarize(const std::string& output, const render::RenderReport& report) {
  // 10 s of audio rendered in 0.5 s shows as 20x. A wall time of zero shows 0x rather than
  // dividing by it.
  const double speed = report.wallSeconds > 0.0 ? report.audioSeconds / report.wallSeconds : 0.0;
  std::fprintf(stderr, "%s: %.2f s of audio in %.2f s (%.0fx real time), peak %s\n",
               output == "-" ? "standard output" : output.c_str(), report.audioSeconds,
               report.wallSeconds, speed, levelText(report.peak).c_str());
}

}  // namespace

// Works in three stages: the arguments are read into `options` and `positional`, their combination
// is checked and turned into a list of jobs, and only then is the module looked up and any work
// done. A bad combination therefore ends with status 2 before an output is touched. Keep new
// checks in the second stage.
int main(int argc, char** argv) {
  // A file size limit then fails the write instead of killing the process,
  // and the temporary file is cleaned up; so does a closed pipe.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  // Without SA_RESTART: a read from a pipe that waits is interrupted too.
  inputWaits = isStream(STDIN_FILENO);
  outputWaits = isStream(STDOUT_FILENO);
  // Open for reading and writing because the one descriptor can replace either standard stream.
  // This and the two flags above must be set before sigaction installs the handler that reads
  // them.
  nullDescriptor = open("/dev/null", O_RDWR | O_CLOEXEC);
  // The empty braces zero sa_flags, and that is what leaves SA_RESTART out.
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &stop, nullptr);

  render::RenderOptions options;
  std::vector<std::string> positional;
  bool list = false, quiet = false, demo = false, optionsEnded = false;
  bool formatGiven = false;
  bool scaleGiven = false;
  std::string demoFolder, modulePath, outputFolder;
  bool moduleGiven = false, outputFolderGiven = false;

  // Options and file names may be mixed in any order. A repeated single-valued option keeps its
  // last value, while each --set is appended, so settings are kept in the order given.
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    // A lone "-" is a file name here, standing for a standard stream, and so is an empty argument.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    std::string inlineValue;
    bool hasInline = false;
    // Only long options are split, at the first equals sign: "--set=DryMix=0.5" becomes "--set"
    // with the value "DryMix=0.5". "-o=out" stays whole and is refused as unknown.
    if (argument.rfind("--", 0) == 0) {
      const auto equals = argument.find('=');
      if (equals != std::string::npos) {
        inlineValue = argument.substr(equals + 1);
        argument.resize(equals);
        hasInline = true;
      }
    }
    // Takes the text after the equals sign, else the next argument, stepping `i` so that the loop
    // does not read it again. The next argument is taken whatever it looks like: "--tail -1"
    // passes "-1" on to parseSeconds, which refuses it. "--module=" succeeds with an empty string,
    // so options that need a path also test for empty.
    auto value = [&](std::string& out) {
      if (hasInline) {
        out = inlineValue;
        return true;
      }
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    // Switches take no value: "--float=no" is refused, not read as --float.
    auto flag = [&]() {
      if (!hasInline) return true;
      std::fprintf(stderr, "quorvane-render: %s takes no value (not '%s')\n", argument.c_str(),
                   inlineValue.c_str());
      return false;
    };
    // New and empty for each argument, so a message about a value that is absent quotes '' and not
    // the value of an earlier option.
    std::string text;
    // Help and version act as soon as they are met: arguments after them are not looked at, but a
    // mistake before them is reported first.
    if (argument == "--help" || argument == "-h") {
      if (!flag()) return kBadUsage;
      std::fputs(kUsage, stdout);
      return kDone;
    } else if (argument == "--version") {
      if (!flag()) return kBadUsage;
      std::printf("quorvane-render %s\n", QR_VERSION);
      return kDone;
    } else if (argument == "--list") {
      if (!flag()) return kBadUsage;
      list = true;
    } else if (argument == "--quiet" || argument == "-q") {
      if (!flag()) return kBadUsage;
      quiet = true;
    } else if (argument == "--float") {
      if (!flag()) return kBadUsage;
      options.floatSamples = true;
    } else if (argument == "--demo") {
      demo = true;
      // The folder is optional, so the argument after a bare --demo is not consumed here. In
      // "--demo out" the folder lands in `positional` and is picked up after the loop.
      if (hasInline) demoFolder = inlineValue;
      if (hasInline && demoFolder.empty()) return fail(kBadUsage, "--demo= needs a folder name");
    } else if (argument == "--module") {
      if (!value(modulePath) || modulePath.empty()) return fail(kBadUsage, "--module needs a path");
      moduleGiven = true;
    } else if (argument == "-o" || argument == "--output") {
      if (!value(outputFolder) || outputFolder.empty())
        return fail(kBadUsage, argument + " needs a folder");
      outputFolderGiven = true;
    } else if (argument == "--program") {
      long program = 0;
      if (!value(text) || !parseInteger(text, 0, render::kProgramCount - 1, program))
        return fail(kBadUsage, "--program needs a program number 0-" +
                                   std::to_string(render::kProgramCount - 1) + ", not '" + text + "'");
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
      // The assignment inside the condition is meant: containerFromName answers 0 for an unknown
      // name, which refuses the option.
      if (!value(text) || !(options.container = render::containerFromName(text)))
        return fail(kBadUsage, "--format '" + text + "' is not one of " + render::containerNames());
      formatGiven = true;
    } else if (argument == "--snapshot") {
      if (!value(options.snapshotPath) || options.snapshotPath.empty())
        return fail(kBadUsage, "--snapshot needs a file name");
    } else if (argument == "--scale") {
      // Compared as text, so "2.0" is refused too, and std::stod below cannot throw.
      if (!value(text) || (text != "1" && text != "1.5" && text != "2"))
        return fail(kBadUsage, "--scale needs 1, 1.5 or 2, not '" + text + "'");
      options.snapshotScale = std::stod(text);
      scaleGiven = true;
    } else if (argument == "--plot") {
      if (!value(options.plotPath) || options.plotPath.empty())
        return fail(kBadUsage, "--plot needs a file name");
    } else {
      // A file whose name starts with a dash ends up here unless it follows "--" or is written as
      // "./-name".
      return fail(kBadUsage, "unknown option " + argument + " (see --help)");
    }
  }

  // What the run is to do, and whether the arguments fit it.
  std::vector<std::pair<std::string, std::string>> jobs;  // input, output
  if (demo) {
    // The folder may come from "--demo=FOLDER" or from one positional argument, but not from both.
    if (positional.size() > 1 || (!demoFolder.empty() && !positional.empty()))
      return fail(kBadUsage, "--demo takes one folder and no input file");
    // Only the first entry spells out std::pair: the list's element type is deduced from it and
    // the braced entries convert to that type. Keep a spelled-out pair first when changing the
    // list.
    for (const auto& [given, name] :
         {std::pair{!options.plotPath.empty(), "--plot"}, {!options.snapshotPath.empty(), "--snapshot"},
          {options.floatSamples, "--float"}, {formatGiven, "--format"}, {outputFolderGiven, "--output"}})
      if (given)
        return fail(kBadUsage, std::string(name) + " does not go with --demo, which writes dry.wav, "
                               "wet.wav, editor.png and plot.png of its own");
    if (!positional.empty()) demoFolder = positional[0];
    if (demoFolder.empty()) demoFolder = "quorvane-demo";
  } else if (outputFolderGiven) {
    if (positional.empty()) return fail(kBadUsage, "-o FOLDER needs one or more INPUT files");
    // Each of these options names a single file, which several inputs could not share.
    if (!options.plotPath.empty() || !options.snapshotPath.empty())
      if (positional.size() > 1)
        return fail(kBadUsage, "--plot and --snapshot take one INPUT, not several");
    // The folder must exist already; it is not created here. stat follows symbolic links, so a
    // link to a folder will do.
    struct stat folder {};
    if (stat(outputFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
      return fail(kBadUsage, "no such folder " + outputFolder + " (for -o)");
    // outputFolder.back() needs a non-empty string, which the parsing of -o has ensured.
    const std::string base = outputFolder.back() == '/' ? outputFolder : outputFolder + "/";
    for (const std::string& input : positional) {
      if (input == "-") return fail(kBadUsage, "-o FOLDER takes files, not standard input");
      std::string name = fileNameOf(input);
      // An input such as "in/" or ".." has no file name of its own to reuse in the output folder.
      if (name.empty() || name == "." || name == "..")
        return fail(kBadUsage, "'" + input + "' is not a file name");
      // Another format, another extension: no FLAC data in a file named .wav.
      if (formatGiven && render::containerFromExtension(name) != options.container)
        name = stemOf(name) + "." + render::containerName(options.container);
      // Inputs from different folders can share a name: a/take.wav and b/take.wav both map to
      // take.wav. With --format, take.wav and take.aiff in one folder collide as well, which is
      // why the final name is compared and not the input's.
      for (const auto& job : jobs)
        if (job.second == base + name)
          return fail(kBadUsage, "two inputs (" + job.first + ", " + input +
                                     ") would both be written to " + base + name);
      jobs.emplace_back(input, base + name);
    }
  } else if (!positional.empty()) {
    if (positional.size() != 2)
      return fail(kBadUsage, positional.size() == 1
                                 ? "expected INPUT OUTPUT, or -o FOLDER INPUT... (see --help)"
                                 : "expected INPUT OUTPUT; for several inputs give -o FOLDER");
    jobs.emplace_back(positional[0], positional[1]);
  } else if (!list && options.snapshotPath.empty()) {
    // Reached when there are no files and no --demo, --list or --snapshot. The text goes to
    // standard error so that a program reading standard output does not take it for data.
    std::fputs(kUsage, stderr);
    return kBadUsage;
  }
  // "-" would be a file of that name; the pictures go only into files.
  for (const auto& [path, name] :
       {std::pair{&options.plotPath, "--plot"}, {&options.snapshotPath, "--snapshot"}})
    if (*path == "-")
      return fail(kBadUsage, std::string(name) + " - : the picture cannot go to standard output; "
                             "give a file name (./- for a file named -)");
  // Without this test the scale would be accepted and have no effect.
  if (scaleGiven && options.snapshotPath.empty())
    return fail(kBadUsage, "--scale goes with --snapshot");
  if (jobs.empty() && !demo && !options.plotPath.empty())
    return fail(kBadUsage, "--plot needs INPUT and OUTPUT");
  for (const auto& [input, output] : jobs) {
    if (output == "-" && list)
      return fail(kBadUsage, "--list and OUTPUT - would both write to standard output");
    // Matters only while the extension decides the format. With --format the container is already
    // settled, so the name of the output is taken as it is.
    if (output != "-" && !formatGiven) {
      const std::string extension = render::unwritableExtension(output);
      if (!extension.empty())
        return fail(kBadUsage, "cannot write ." + extension + " files (" + output +
                                   "); the output formats are " + render::containerNames() +
                                   " (--format)");
    }
  }
  std::string error;

  // Comes after all the checks of the command line, so a bad one is answered with status 2 even
  // where no module is installed.
  if (!moduleGiven) {
    modulePath = render::findDefaultModule(error);
    if (modulePath.empty()) return fail(kFailed, error);
  } else if (modulePath.find('/') == std::string::npos) {
    // A bare name is a file here, not a library for the loader to search for.
    modulePath = "./" + modulePath;
  }
  options.modulePath = modulePath;
  // Both the progress line and the summary of each file depend on this, which keeps them out of
  // logs and pipes.
  const bool terminal = !quiet && isatty(STDERR_FILENO);
  options.progress = terminal;
  options.quiet = quiet;

  // Does not end the run: after the table, main goes on to the demo, the files or the snapshot if
  // one was asked for as well.
  if (list && !render::listParameters(options, error)) return fail(kFailed, error);
  if (demo) {
    // A stop request makes the work fail like any other error; the flag is what tells status 130
    // from status 1.
    if (!render::runDemo(demoFolder, options, error))
      return fail(render::stopRequested ? kInterrupted : kFailed, error);
    return kDone;
  }
  if (!jobs.empty()) {
    std::vector<std::string> failed, written;
    // Files are rendered one after another with the same options. One that fails is reported and
    // the loop goes on; an interrupt ends it, leaving the remaining inputs untouched.
    for (const auto& [input, output] : jobs) {
      render::RenderReport report;
      if (!render::renderFile(input, output, options, report, error)) {
        if (render::stopRequested) {
          // The files finished before the interrupt stay, and are named.
          if (written.empty()) return fail(kInterrupted, error);
          std::string line = "interrupted; " + std::to_string(written.size()) + " of " +
                             std::to_string(jobs.size()) + " files written (";
          // Builds, for instance, "interrupted; 2 of 5 files written (out/a.wav, out/b.wav), the
          // rest not"; the closing bracket is added with the last words. Outputs are listed here,
          // whereas the failure list further down names inputs.
          for (std::size_t i = 0; i < written.size(); ++i) line += (i ? ", " : "") + written[i];
          return fail(kInterrupted, line + "), the rest not");
        }
        // The status is dropped on purpose: the exit code is settled once, after the loop, from
        // whether `failed` is empty.
        fail(kFailed, error);
        failed.push_back(input);
        continue;
      }
      written.push_back(output);
      if (terminal) summarize(output, report);
    }
    const std::size_t done = written.size();
    // More than one job arises only with -o, so outputFolder is set here. Unlike the line from
    // summarize, this one does not depend on a terminal and also reaches a log.
    if (jobs.size() > 1 && !quiet) {
      std::string line = std::to_string(done) + " of " + std::to_string(jobs.size()) +
                         " files rendered into " + outputFolder;
      if (!failed.empty()) {
        line += "; failed:";
        for (const std::string& name : failed) line += " " + name;
      }
      std::fprintf(stderr, "quorvane-render: %s\n", line.c_str());
    }
    return failed.empty() ? kDone : kFailed;
  }
  // Reached only without --demo and without files. When there are files, main has returned above,
  // and the snapshot path goes to renderFile inside `options`. With --list alone the path is empty
  // and the run simply ends.
  if (!options.snapshotPath.empty() && !render::writeSnapshotOnly(options, error))
    return fail(render::stopRequested ? kInterrupted : kFailed, error);
  return kDone;
}
