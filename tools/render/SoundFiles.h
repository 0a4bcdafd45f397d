// Sound files through libsndfile: reading any file it reads, choosing the
// output format, and writing so that the same samples and settings always
// give the same bytes.
#pragma once

#include "tools/render/PendingFile.h"

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace render {

// The container for a --format name ("wav", "aiff", "flac", "ogg", ...), or 0.
int containerFromName(std::string_view name);
// The container a file name's extension stands for, or 0.
int containerFromExtension(const std::string& path);
std::string containerName(int container);
// "wav, w64, rf64, aiff, caf, au, flac, ogg, raw", for help and errors.
std::string containerNames();
// The extension when it names a sound format this program cannot write
// ("mp3", "opus", ...), else empty.
std::string unwritableExtension(const std::string& path);

// The full libsndfile format for a stereo output at `sampleRate`: the input's
// container and sample format unless `container` (non-zero) or `floatSamples`
// ask for another; a sample format the container cannot hold becomes the
// nearest one it can (24-bit for float into FLAC, 16-bit from Vorbis or MP3).
// A sample format that the container cannot hold and that is not an obvious
// step (float to 24-bit, anything to Vorbis) is said in `note`.
bool chooseOutputFormat(int inputFormat, int container, bool floatSamples, int sampleRate,
                        int& format, std::string& note, std::string& error);

// Text fields such as title and artist, carried from input to output.
using SoundStrings = std::vector<std::pair<int, std::string>>;

// A sound file open for reading, in frames of interleaved floats.
class SoundReader {
 public:
  // "-" reads standard input.
  static std::unique_ptr<SoundReader> open(const std::string& path, std::string& error);
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  int channels() const { return info_.channels; }
  int sampleRate() const { return info_.samplerate; }
  // The length, or -1 when it is not known before the end (a pipe).
  std::int64_t frames() const;
  int format() const { return info_.format; }
  const SoundStrings& strings() const { return strings_; }

  // Reads up to `frames` frames; answers how many, or -1 on a read error.
  std::int64_t read(float* interleaved, std::int64_t frames, std::string& error);

 private:
  SoundReader(SNDFILE* file, const SF_INFO& info, std::string path)
      : file_(file), info_(info), path_(std::move(path)) {}
  std::int64_t readFrom(SNDFILE* file, float* interleaved, std::int64_t frames, std::string& error);
  SNDFILE* file_;
  SF_INFO info_;
  std::string path_;
  SoundStrings strings_;
  // A WAV stream whose header gives the length that stands for "unknown"
  // (sox and this program write 2 GiB into a pipe, ffmpeg 4 GiB) is read to
  // its end, as sox reads it: the frames the header counts through file_,
  // then the rest of the stream as raw samples of the same format.
  bool unbounded_ = false;
  std::int64_t countedLeft_ = 0;  // frames the header counts, not read yet
  bool ended_ = false;            // the stream ended within what the header counts
  SNDFILE* rest_ = nullptr;       // the samples beyond what the header counts
};

class PipeSink;
class FileSink;

// A sound file written to an open descriptor: a pending file, or standard
// output (a pipe too). `name` is what messages call it.
class SoundWriter {
 public:
  // `expectedFrames` (-1 when unknown): a WAV file that would pass the 4 GiB
  // a WAV header can count is written as RF64, and one of unknown length as
  // RF64 that becomes a plain WAV file if it stays small.
  static std::unique_ptr<SoundWriter> open(int descriptor, const std::string& name, int format,
                                           int sampleRate, int channels,
                                           const SoundStrings& strings,
                                           std::int64_t expectedFrames, std::string& error);
  ~SoundWriter();  // out of line: the sinks are known only there
  SoundWriter(const SoundWriter&) = delete;
  SoundWriter& operator=(const SoundWriter&) = delete;

  bool write(const float* interleaved, std::int64_t frames, std::string& error);
  // Completes the file (header, Ogg page serial numbers).
  bool close(std::string& error);
  int format() const { return format_; }

 private:
  SoundWriter(SNDFILE* file, int descriptor, std::string name, int format, std::int64_t limit,
              std::unique_ptr<PipeSink> sink, std::unique_ptr<FileSink> fileSink);
  // Why a write failed, for the message: the file sink's errno, else `why`
  // (an errno or 0), else libsndfile's own text.
  std::string failure(int why) const;
  SNDFILE* file_;
  int descriptor_;
  std::string name_;
  int format_;
  std::int64_t frameLimit_;  // frames the container's header can count
  std::int64_t written_ = 0;
  std::unique_ptr<PipeSink> sink_;      // for WAV and Ogg into a pipe
  std::unique_ptr<FileSink> fileSink_;  // for FLAC and Ogg into a file
};

// Ogg streams get a random serial number each time they are written; this
// gives every logical stream in the file a fixed one (1, 2, ...) and fixes
// the page checksums, so that the bytes depend only on the audio.
bool fixOggSerialNumbers(int descriptor, std::string& error);

}  // namespace render
