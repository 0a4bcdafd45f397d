/*
 * Runs sound through the effect block by block and writes the result, with optional pictures of
 * the editor and of the signals. Paths, input and format are checked first, then the session and
 * the pending files are opened, then audio streams from reader to effect to writer, followed by a
 * tail of silence. Pending files replace their targets only at the end, after the last check of
 * the stop flag. The session has to be prepared and resumed before it processes, and is suspended
 * afterwards. Two shorter entry points list the parameters or write just the editor picture.
 */
#include "tools/render/Render.h"

#include "tools/render/EffectSession.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Plot.h"
#include "tools/render/Progress.h"
#include "tools/render/Snapshot.h"
#include "tools/render/SoundFiles.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace render {

// A type that a signal handler may set; the code here polls it between blocks and before
// committing.
volatile std::sig_atomic_t stopRequested = 0;

namespace {

std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every file written must differ from every other file read or written.
bool distinctFiles(const std::string& input, const std::string& output, const RenderOptions& options,
                   std::string& error) {
  struct Role {
    const char* what;
    const std::string& path;
  };
  const Role roles[] = {{"input", input},
                        {"output", output},
                        {"--snapshot picture", options.snapshotPath},
                        {"--plot picture", options.plotPath}};
  // Starts at 1 because the input is only read. Each role is compared with those before it, so
  // every pair is checked once: the output against the input, the plot against all three others.
  for (std::size_t written = 1; written < std::size(roles); ++written) {
    const Role& w = roles[written];
    if (w.path.empty() || w.path == "-") continue;
    for (std::size_t other = 0; other < written; ++other) {
      const Role& o = roles[other];
      // An empty path is an output not asked for and "-" is a standard stream, so neither can
      // collide with a file.
      if (o.path.empty() || o.path == "-" || !sameFile(w.path, o.path)) continue;
      // The second path is added only when it is spelled differently, since two spellings can lead
      // to the same file.
      error = "the " + std::string(w.what) + " " + w.path + " is the " + o.what + " file" +
              (o.path == w.path ? "" : " (" + o.path + ")") + "; choose another name";
      return false;
    }
  }
  return true;
}

// Tells whether samples beyond full scale are to be counted as clipped. The floating-point and the
// Vorbis and Opus encodings are exempt; any other subtype counts as integer.
bool integerSamples(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
      return false;
    default:
      return true;
  }
}

void say(const RenderOptions& options, const std::string& text) {
  if (!options.quiet) std::fprintf(stderr, "quorvane-render: %s\n", text.c_str());
}

const char* kInterrupted = "interrupted; nothing written";

// Selects the program before applying the individual settings, so that the settings come on top of
// it. A negative program number skips the selection.
std::unique_ptr<EffectSession> openEffect(const RenderOptions& options, std::string& error) {
  auto session = EffectSession::open(options.modulePath, error);
  if (!session) return nullptr;
  if (options.program >= 0 && !session->selectProgram(options.program, error)) return nullptr;
  session->apply(options.settings);
  return session;
}

// Completes the picture but leaves the commit to the caller, who may still have other files to
// finish or a stop to honour.
bool snapshotInto(EffectSession& session, PendingFile& file, double scale, std::string& error) {
  if (!writeEditorSnapshot(session.values(), file.descriptor(), file.target(), scale, error))
    return false;
  return file.finish(error);
}

std::string describeFormat(int format, int channels, int sampleRate, double seconds) {
  char text[160];
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  // The command returns 0 on success; for a subtype it doesn't know, the name is left blank in the
  // text.
  const bool known = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0;
  std::snprintf(text, sizeof(text), "%s %s, %s, %d Hz, %.2f s",
                containerName(format).c_str(), known && info.name ? info.name : "",
                channels == 1 ? "mono" : "stereo", sampleRate, seconds);
  return text;
}

// Drops leading and trailing spaces and reduces inner runs to one, so "  Slow   2 " becomes "Slow
// 2".
std::string squeezed(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == ' ' && (result.empty() || result.back() == ' ')) continue;
    result += c;
  }
  while (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

// The effect's own texts for the program and every parameter, for the plot.
std::vector<std::string> settingsCaption(EffectSession& session) {
  std::vector<std::string> lines(3);
  lines[0] = "program " + std::to_string(session.currentProgram()) + " \"" + session.programName() +
             "\"";
  for (int i = 0; i < kParameterCount; ++i) {
    const EffectSession::ParameterView shown = session.parameter(i);
    std::string& line = lines[1 + i * 2 / kParameterCount];
    if (!line.empty()) line += "      ";
    line += squeezed(shown.name) + "  " + squeezed(shown.display + shown.label);
  }
  return lines;
}

}  // namespace

bool listParameters(const RenderOptions& options, std::string& error) {
  auto session = openEffect(options, error);
  if (!session) return false;
  std::fputs(session->describe().c_str(), stdout);
  return true;
}

bool writeSnapshotOnly(const RenderOptions& options, std::string& error) {
  auto session = openEffect(options, error);
  if (!session) return false;
  auto file = PendingFile::create(options.snapshotPath, error, ".png");
  if (!file || !snapshotInto(*session, *file, options.snapshotScale, error)) return false;
  // Last chance to honour a stop before the picture replaces its target.
  if (stopRequested) {
    error = kInterrupted;
    return false;
  }
  return file->commit(error);
}

// Stops at the first failure and returns false. The report is filled once the audio is complete,
// so it is already set if a picture fails after that.
bool renderFile(const std::string& input, const std::string& output, const RenderOptions& options,
                RenderReport& report, std::string& error) {
  if (!distinctFiles(input, output, options, error)) return false;
  auto reader = SoundReader::open(input, error);
  if (!reader) {
    // A stop while the header was awaited ends the read too.
    if (stopRequested) error = kInterrupted;
    return false;
  }
  const int channels = reader->channels();
  const int sampleRate = reader->sampleRate();
  const std::string inputName = input == "-" ? "standard input" : input;
  // The loop below relies on this: its buffer holds two samples per frame, and its channel
  // indexing covers one or two channels.
  if (channels != 1 && channels != 2) {
    error = inputName + " has " + std::to_string(channels) +
            " channels; the effect takes mono or stereo files";
    return false;
  }
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
    error = inputName + " has a sample rate of " + std::to_string(sampleRate) +
            " Hz; the effect runs at 1000.01 Hz to 10 MHz";
    return false;
  }
  // A negative count stands for a stream of unknown length. The plot can't accept one, because its
  // time axis must be fixed before the first sample arrives.
  const std::int64_t inputFrames = reader->frames();
  if (!options.plotPath.empty() && inputFrames < 0) {
    error = "--plot needs an input of known length; " + inputName + " is a stream";
    return false;
  }
  int container = options.container;
  // An explicit container wins over the file extension. Standard output has no extension, so 0 is
  // passed on and the choice is left to the format selection.
  if (!container && output != "-") container = containerFromExtension(output);
  int format = 0;
  std::string note;
  if (!chooseOutputFormat(reader->format(), container, options.floatSamples, sampleRate, format,
                          note, error))
    return false;

  auto session = openEffect(options, error);
  if (!session) return false;

  // Every output file is set up before any audio runs, so that a folder that
  // does not exist costs no rendering time.
  const bool toStandardOutput = output == "-";
  std::unique_ptr<PendingFile> audioFile, snapshotFile, plotFile;
  if (!toStandardOutput) {
    audioFile = PendingFile::create(output, error);
    if (!audioFile) return false;
  }
  if (!options.snapshotPath.empty()) {
    snapshotFile = PendingFile::create(options.snapshotPath, error, ".png");
    if (!snapshotFile) return false;
  }
  if (!options.plotPath.empty()) {
    plotFile = PendingFile::create(options.plotPath, error, ".png");
    if (!plotFile) return false;
  }

  const int block = options.blockFrames;
  session->prepare(sampleRate, block);
  const double tailSeconds =
      options.tailSeconds >= 0.0 ? options.tailSeconds : session->defaultTailSeconds();
  // A tail of 0.5 s at 44100 Hz makes 22050 frames. A negative option selects the effect's own
  // tail, while 0 means none.
  const auto tailFrames = static_cast<std::int64_t>(std::llround(tailSeconds * sampleRate));
  const std::int64_t expectedFrames = inputFrames >= 0 ? inputFrames + tailFrames : -1;
  const std::string outputName = toStandardOutput ? "standard output" : output;
  auto writer = SoundWriter::open(toStandardOutput ? STDOUT_FILENO : audioFile->descriptor(),
                                  outputName, format, sampleRate, 2, reader->strings(),
                                  expectedFrames, error);
  if (!writer) return false;
  // Read back from the writer, because the clip count and the plot's text must follow the format
  // in use.
  format = writer->format();
  if (!note.empty()) say(options, outputName + ": " + note);
  session->resume();

  host::StereoBuffer in(static_cast<std::size_t>(block));
  host::StereoBuffer out(static_cast<std::size_t>(block));
  // Serves both directions: it receives the input's one or two channels and then carries the
  // stereo output, so it is sized for two.
  std::vector<float> interleaved(static_cast<std::size_t>(block) * 2);
  // The pictures' reductions of both signals, as they stream past.
  std::unique_ptr<PlotTrace> inputTrace, outputTrace;
  if (plotFile) {
    inputTrace = std::make_unique<PlotTrace>(sampleRate, expectedFrames);
    outputTrace = std::make_unique<PlotTrace>(sampleRate, expectedFrames);
  }
  const bool countClipped = integerSamples(format);

  // An unknown length is passed as 0, which drops the bar. On an early return the destructor
  // clears the line.
  Progress progress(options.progress, expectedFrames > 0 ? expectedFrames : 0, sampleRate);
  const auto started = std::chrono::steady_clock::now();
  std::int64_t done = 0;
  std::int64_t tailDone = 0;
  std::int64_t clipped = 0;
  float peak = 0.0f;
  bool inputLeft = true;
  while (true) {
    if (stopRequested) {
      error = kInterrupted;
      return false;
    }
    std::int64_t frames = 0;
    if (inputLeft) {
      frames = reader->read(interleaved.data(), block, error);
      if (frames < 0) return false;
      // The end of the input falls through to the tail in the same pass, so no empty block reaches
      // the effect.
      if (frames == 0) inputLeft = false;
      for (std::int64_t i = 0; i < frames; ++i) {
        in.left()[i] = interleaved[i * channels];
        // For mono both indices are i, so the one channel feeds both sides; for stereo they are 2i
        // and 2i + 1.
        in.right()[i] = interleaved[i * channels + channels - 1];
      }
      // Only real input is traced, not the tail's silence, so the trace's frame count later gives
      // the input's true duration.
      if (inputTrace) inputTrace->add(in.left().data(), in.right().data(), frames);
    }
    if (!inputLeft) {
      // With blocks of 512 and a tail of 1000 frames, the passes take 512 and 488, and the next
      // finds 0 left and ends the loop.
      frames = std::min<std::int64_t>(block, tailFrames - tailDone);
      if (frames <= 0) break;
      std::fill(in.left().begin(), in.left().end(), 0.0f);
      std::fill(in.right().begin(), in.right().end(), 0.0f);
      tailDone += frames;
    }
    session->process(in.channels(), out.channels(), static_cast<int>(frames));
    for (std::int64_t i = 0; i < frames; ++i) {
      interleaved[2 * i] = out.left()[i];
      interleaved[2 * i + 1] = out.right()[i];
    }
    for (std::int64_t i = 0; i < 2 * frames; ++i) {
      const float magnitude = std::fabs(interleaved[i]);
      peak = std::max(peak, magnitude);
      // Counts samples, not frames, so one frame can add two. Exactly 1.0 is not counted.
      clipped += countClipped && magnitude > 1.0f;
    }
    if (!writer->write(interleaved.data(), frames, error)) return false;
    if (outputTrace) outputTrace->add(out.left().data(), out.right().data(), frames);
    // Covers input and tail alike, to match the expected total that the progress bar runs towards.
    done += frames;
    progress.update(done);
  }
  session->suspend();
  // The writer is closed before its file is finished, so that whatever closing still writes is
  // included.
  if (!writer->close(error) || (audioFile && !audioFile->finish(error))) return false;
  // Clears the line before anything else is printed to the terminal.
  progress.finish();
  // Spans processing and writing the audio, but neither the setup before the loop nor the pictures
  // after it.
  report.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report.audioSeconds = static_cast<double>(done) / sampleRate;
  report.peak = peak;
  report.clipped = clipped;

  if (stopRequested) {
    error = kInterrupted;
    return false;
  }
  if (snapshotFile && !snapshotInto(*session, *snapshotFile, options.snapshotScale, error))
    return false;
  if (plotFile) {
    // Both traces must be completed before they are drawn, as their last spectrogram windows reach
    // past the final sample.
    inputTrace->finish();
    outputTrace->finish();
    PlotData plot;
    const double inputSeconds = static_cast<double>(inputTrace->frames()) / sampleRate;
    plot.sampleRate = sampleRate;
    // Both signals share the longer span, so the input's picture ends where the tail begins.
    plot.spanFrames = expectedFrames;
    plot.input.trace = inputTrace.get();
    plot.output.trace = outputTrace.get();
    plot.input.title =
        "Input   " + (options.inputName.empty() ? fileNameOf(input) : options.inputName);
    plot.input.details = describeFormat(reader->format(), channels, sampleRate, inputSeconds);
    plot.output.title = "Output   " + fileNameOf(output);
    plot.output.details = describeFormat(format, 2, sampleRate, report.audioSeconds);
    plot.heading = "Quorvane Ensemble";
    plot.caption = settingsCaption(*session);
    if (!writePlot(plot, plotFile->descriptor(), plotFile->target(), error) ||
        !plotFile->finish(error))
      return false;
  }
  // All files are complete; only now do they replace their targets.
  if (stopRequested) {
    error = kInterrupted;
    return false;
  }
  // A null pointer means an output not asked for, or audio that went to standard output, and there
  // is nothing to commit.
  if (audioFile && !audioFile->commit(error)) return false;
  if (snapshotFile && !snapshotFile->commit(error)) return false;
  if (plotFile && !plotFile->commit(error)) return false;
  // Stays 0 for formats exempt from counting, so the warning appears only where --float would make
  // a difference.
  if (clipped > 0)
    say(options, "warning: " + std::to_string(clipped) + " samples clipped in " + outputName +
                     "; --float keeps them");
  return true;
}

}  // namespace render
