#include "tools/render/Render.h"

#include "tools/render/EffectSession.h"
#include "tools/render/PendingFile.h"
#include "tools/render/Plot.h"
#include "tools/render/Progress.h"
#include "tools/render/Snapshot.h"
#include "tools/render/SoundFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace render {

volatile std::sig_atomic_t stopRequested = 0;

namespace {

std::string fileNameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {}, second {};
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::unique_ptr<EffectSession> openEffect(const RenderOptions& options, std::string& error) {
  auto session = EffectSession::open(options.modulePath, error);
  if (!session) return nullptr;
  if (options.program >= 0 && !session->selectProgram(options.program, error)) return nullptr;
  session->apply(options.settings);
  return session;
}

bool snapshotInto(EffectSession& session, PendingFile& file, std::string& error) {
  if (!writeEditorSnapshot(session.values(), file.temporaryPath(), error)) return false;
  return file.finish(error);
}

std::string describeFormat(int format, int channels, int sampleRate, double seconds) {
  char text[160];
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_SUBMASK;
  const bool known = sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0;
  std::snprintf(text, sizeof(text), "%s %s, %s, %d Hz, %.2f s",
                containerName(format).c_str(), known && info.name ? info.name : "",
                channels == 1 ? "mono" : "stereo", sampleRate, seconds);
  return text;
}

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
  if (!file || !snapshotInto(*session, *file, error)) return false;
  return file->commit(error);
}

bool renderFile(const std::string& input, const std::string& output, const RenderOptions& options,
                RenderReport& report, std::string& error) {
  auto reader = SoundReader::open(input, error);
  if (!reader) return false;
  const int channels = reader->channels();
  const int sampleRate = reader->sampleRate();
  if (channels != 1 && channels != 2) {
    error = input + " has " + std::to_string(channels) +
            " channels; the effect takes mono or stereo files";
    return false;
  }
  if (sampleRate < kMinSampleRate || sampleRate > kMaxSampleRate) {
    error = input + " has a sample rate of " + std::to_string(sampleRate) +
            " Hz; the effect runs at 1000.01 Hz to 10 MHz";
    return false;
  }
  if (sameFile(input, output)) {
    error = "the output " + output + " is the input file; choose another name";
    return false;
  }
  int container = options.container;
  if (!container) container = containerFromExtension(output);
  int format = 0;
  if (!chooseOutputFormat(reader->format(), container, options.floatSamples, sampleRate, format,
                          error))
    return false;

  auto session = openEffect(options, error);
  if (!session) return false;

  // Every output file is set up before any audio runs, so that a folder that
  // does not exist costs no rendering time.
  auto audioFile = PendingFile::create(output, error);
  if (!audioFile) return false;
  std::unique_ptr<PendingFile> snapshotFile, plotFile;
  if (!options.snapshotPath.empty()) {
    snapshotFile = PendingFile::create(options.snapshotPath, error, ".png");
    if (!snapshotFile) return false;
  }
  if (!options.plotPath.empty()) {
    plotFile = PendingFile::create(options.plotPath, error, ".png");
    if (!plotFile) return false;
  }
  auto writer = SoundWriter::open(*audioFile, format, sampleRate, 2, reader->strings(), error);
  if (!writer) return false;

  const int block = options.blockFrames;
  session->prepare(sampleRate, block);
  const double tailSeconds =
      options.tailSeconds >= 0.0 ? options.tailSeconds : session->defaultTailSeconds();
  const auto tailFrames = static_cast<std::int64_t>(std::llround(tailSeconds * sampleRate));
  const std::int64_t inputFrames = reader->frames();
  session->resume();

  host::StereoBuffer in(static_cast<std::size_t>(block));
  host::StereoBuffer out(static_cast<std::size_t>(block));
  std::vector<float> interleaved(static_cast<std::size_t>(block) * 2);
  PlotData plot;
  const bool plotting = plotFile != nullptr;

  Progress progress(options.progress, inputFrames > 0 ? inputFrames + tailFrames : 0, sampleRate);
  const auto started = std::chrono::steady_clock::now();
  std::int64_t done = 0;
  std::int64_t tailDone = 0;
  bool inputLeft = true;
  while (true) {
    if (stopRequested) {
      progress.finish();
      error = "interrupted; nothing written";
      return false;
    }
    std::int64_t frames = 0;
    if (inputLeft) {
      frames = reader->read(interleaved.data(), block, error);
      if (frames < 0) return false;
      if (frames == 0) inputLeft = false;
      for (std::int64_t i = 0; i < frames; ++i) {
        in.left()[i] = interleaved[i * channels];
        in.right()[i] = interleaved[i * channels + channels - 1];
      }
      if (plotting) {
        plot.input.left.insert(plot.input.left.end(), in.left().begin(), in.left().begin() + frames);
        plot.input.right.insert(plot.input.right.end(), in.right().begin(),
                                in.right().begin() + frames);
      }
    }
    if (!inputLeft) {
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
    if (!writer->write(interleaved.data(), frames, error)) {
      progress.finish();
      return false;
    }
    if (plotting) {
      plot.output.left.insert(plot.output.left.end(), out.left().begin(), out.left().begin() + frames);
      plot.output.right.insert(plot.output.right.end(), out.right().begin(),
                               out.right().begin() + frames);
    }
    done += frames;
    progress.update(done);
  }
  session->suspend();
  const bool closed = writer->close(error);
  progress.finish();
  if (!closed) return false;
  report.wallSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report.audioSeconds = static_cast<double>(done) / sampleRate;

  if (snapshotFile && !snapshotInto(*session, *snapshotFile, error)) return false;
  if (plotFile) {
    const double inputSeconds = static_cast<double>(plot.input.left.size()) / sampleRate;
    plot.sampleRate = sampleRate;
    plot.input.title = "Input   " + fileNameOf(input);
    plot.input.details = describeFormat(reader->format(), channels, sampleRate, inputSeconds);
    plot.output.title = "Output   " + fileNameOf(output);
    plot.output.details = describeFormat(format, 2, sampleRate, report.audioSeconds);
    plot.heading = "Quorvane Ensemble";
    plot.caption = settingsCaption(*session);
    if (!writePlot(plot, plotFile->descriptor(), error) || !plotFile->finish(error)) return false;
  }
  // All files are complete; only now do they replace their targets.
  if (!audioFile->commit(error)) return false;
  if (snapshotFile && !snapshotFile->commit(error)) return false;
  if (plotFile && !plotFile->commit(error)) return false;
  return true;
}

}  // namespace render
