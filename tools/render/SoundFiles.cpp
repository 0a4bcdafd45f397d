#include "tools/render/SoundFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>

namespace render {
namespace {

struct ContainerName {
  const char* name;
  int container;
};

constexpr ContainerName kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"w64", SF_FORMAT_W64}, {"rf64", SF_FORMAT_RF64},
    {"aiff", SF_FORMAT_AIFF}, {"caf", SF_FORMAT_CAF}, {"au", SF_FORMAT_AU},
    {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG}, {"raw", SF_FORMAT_RAW},
};

// Extensions beyond the container names themselves.
constexpr ContainerName kExtensions[] = {
    {"wave", SF_FORMAT_WAV}, {"aif", SF_FORMAT_AIFF}, {"aifc", SF_FORMAT_AIFF},
    {"oga", SF_FORMAT_OGG},  {"snd", SF_FORMAT_AU},
};

// Extensions of sound formats that this program does not write.
constexpr const char* kUnwritableExtensions[] = {
    "mp3", "mp2", "m1a", "mpga", "opus", "m4a", "aac", "mp4", "wma", "ac3", "ape", "wv", "mka",
    "avr", "htk", "iff", "svx", "mat", "mpc", "paf", "pvf", "sd2", "sds", "sf", "voc", "wve", "xi",
};

// Sample formats that any container taking PCM takes too; the others (ADPCM,
// mu-law, Vorbis, MPEG, ...) are kept only within their own container.
bool isPlainSamples(int samples) {
  switch (samples) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE:
      return true;
    default:
      return false;
  }
}

int bytesPerSample(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 2;  // compressed formats take less; counting 2 errs on the safe side
  }
}

bool isWav(int format) {
  const int container = format & SF_FORMAT_TYPEMASK;
  return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX;
}

// A sink for a trial write: libsndfile sets up its encoder (Vorbis refuses
// some sample rates only at the first write), and nothing is kept.
sf_count_t sinkLength(void*) { return 0; }
sf_count_t sinkSeek(sf_count_t offset, int, void*) { return offset; }
sf_count_t sinkRead(void*, sf_count_t, void*) { return 0; }
sf_count_t sinkWrite(const void*, sf_count_t count, void*) { return count; }
sf_count_t sinkTell(void*) { return 0; }

std::string lowercase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

bool formatWorks(int format, int sampleRate) {
  SF_INFO info{};
  info.format = format;
  info.channels = 2;
  info.samplerate = sampleRate;
  if (!sf_format_check(&info)) return false;
  SF_VIRTUAL_IO sink{sinkLength, sinkSeek, sinkRead, sinkWrite, sinkTell};
  SNDFILE* trial = sf_open_virtual(&sink, SFM_WRITE, &info, nullptr);
  if (!trial) return false;
  // Some encoders start, and refuse, only with the first samples.
  const float silence[2] = {0.0f, 0.0f};
  const bool works = sf_writef_float(trial, silence, 1) == 1 && sf_error(trial) == SF_ERR_NO_ERROR;
  sf_close(trial);
  return works;
}

std::string sampleFormatName(int subtype) {
  SF_FORMAT_INFO info{};
  info.format = subtype;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name)
    return info.name;
  return "this sample format";
}

constexpr int kCopiedStrings[] = {SF_STR_TITLE,   SF_STR_COPYRIGHT, SF_STR_ARTIST,
                                  SF_STR_COMMENT, SF_STR_DATE,      SF_STR_ALBUM,
                                  SF_STR_LICENSE, SF_STR_TRACKNUMBER, SF_STR_GENRE};

}  // namespace

int containerFromName(std::string_view name) {
  const std::string wanted = lowercase(name);
  for (const ContainerName& entry : kContainers)
    if (wanted == entry.name) return entry.container;
  return 0;
}

namespace {

std::string extensionOf(const std::string& path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lowercase(std::string_view(path).substr(dot + 1));
}

}  // namespace

int containerFromExtension(const std::string& path) {
  const std::string extension = extensionOf(path);
  if (extension.empty()) return 0;
  if (const int container = containerFromName(extension)) return container;
  for (const ContainerName& entry : kExtensions)
    if (extension == entry.name) return entry.container;
  return 0;
}

std::string unwritableExtension(const std::string& path) {
  const std::string extension = extensionOf(path);
  for (const char* name : kUnwritableExtensions)
    if (extension == name) return extension;
  return {};
}

std::string containerName(int container) {
  // WAVE_FORMAT_EXTENSIBLE (what sox writes for 24 and 32 bits) is a WAV file too.
  if ((container & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX) return "wav";
  for (const ContainerName& entry : kContainers)
    if ((container & SF_FORMAT_TYPEMASK) == entry.container) return entry.name;
  SF_FORMAT_INFO info{};
  info.format = container & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) == 0 && info.name)
    return info.name;
  return "this format";
}

std::string containerNames() {
  std::string names;
  for (const ContainerName& entry : kContainers) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

bool chooseOutputFormat(int inputFormat, int container, bool floatSamples, int sampleRate,
                        int& format, std::string& note, std::string& error) {
  const int inputContainer = inputFormat & SF_FORMAT_TYPEMASK;
  const int inputSamples = inputFormat & SF_FORMAT_SUBMASK;
  const int target = container ? container : inputContainer;
  // The byte order stays the input's only within the same container.
  const int endian = target == inputContainer ? (inputFormat & SF_FORMAT_ENDMASK) : 0;
  note.clear();

  if (floatSamples) {
    if (formatWorks(target | SF_FORMAT_FLOAT | endian, sampleRate)) {
      format = target | SF_FORMAT_FLOAT | endian;
      return true;
    }
    if (formatWorks(target | SF_FORMAT_FLOAT, sampleRate)) {
      format = target | SF_FORMAT_FLOAT;
      return true;
    }
    error = containerName(target) + " files cannot hold float samples; use --format wav, w64, "
            "rf64, aiff, caf, au or raw with --float";
    return false;
  }
  const bool floating = inputSamples == SF_FORMAT_FLOAT || inputSamples == SF_FORMAT_DOUBLE;
  const bool kept = target == inputContainer || isPlainSamples(inputSamples);
  const int candidates[] = {
      kept ? inputSamples : 0,
      floating ? SF_FORMAT_PCM_24 : 0,
      target == SF_FORMAT_OGG ? SF_FORMAT_VORBIS : 0,
      SF_FORMAT_PCM_16,
      SF_FORMAT_PCM_24,
  };
  for (const int samples : candidates) {
    int chosen = 0;
    if (samples && formatWorks(target | samples | endian, sampleRate))
      chosen = target | samples | endian;
    else if (samples && formatWorks(target | samples, sampleRate))
      chosen = target | samples;
    if (!chosen) continue;
    format = chosen;
    // Saying what became of the samples, where it is not what one would guess.
    if (samples != inputSamples && !(floating && samples == SF_FORMAT_PCM_24) &&
        !(target == SF_FORMAT_OGG && samples == SF_FORMAT_VORBIS))
      note = containerName(target) + " files cannot hold " + sampleFormatName(inputSamples) +
             " samples here; writing " + sampleFormatName(samples);
    return true;
  }
  error = "cannot write " + containerName(target) + " files with " +
          sampleFormatName(inputSamples) + " at " + std::to_string(sampleRate) +
          " Hz; choose another with --format (" + containerNames() + ")";
  return false;
}

std::unique_ptr<SoundReader> SoundReader::open(const std::string& path, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = nullptr;
  if (path == "-") {
    file = sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE);
    if (!file) {
      error = std::string("cannot read standard input: ") + sf_strerror(nullptr) +
              " (a pipe carries WAV, AU, Ogg and the like; FLAC only from a file)";
      return nullptr;
    }
  } else {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    if (S_ISDIR(status.st_mode)) {
      error = "cannot read " + path + ": it is a folder";
      return nullptr;
    }
    if (access(path.c_str(), R_OK) != 0) {
      error = "cannot read " + path + ": " + std::strerror(errno);
      return nullptr;
    }
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
      error = "cannot read " + path + ": not a sound file in a format libsndfile reads (" +
              sf_strerror(nullptr) + ")";
      return nullptr;
    }
  }
  std::unique_ptr<SoundReader> reader(new SoundReader(file, info, path == "-" ? "standard input" : path));
  for (const int kind : kCopiedStrings)
    if (const char* text = sf_get_string(file, kind)) reader->strings_.emplace_back(kind, text);
  struct stat input {};
  if (path == "-" && fstat(STDIN_FILENO, &input) == 0 && !S_ISREG(input.st_mode) &&
      isWav(info.format) && isPlainSamples(info.format & SF_FORMAT_SUBMASK)) {
    const std::int64_t frameBytes =
        static_cast<std::int64_t>(bytesPerSample(info.format)) * info.channels;
    reader->unbounded_ = info.frames == 0x7FFFF000 / frameBytes || info.frames == 0xFFFFFFFF / frameBytes;
    reader->countedLeft_ = info.frames;
  }
  return reader;
}

SoundReader::~SoundReader() {
  if (rest_) sf_close(rest_);
  sf_close(file_);
}

std::int64_t SoundReader::frames() const {
  // libsndfile answers a huge count for a stream of unknown length.
  return unbounded_ || info_.frames >= (SF_COUNT_MAX >> 2) ? -1 : info_.frames;
}

std::int64_t SoundReader::readFrom(SNDFILE* file, float* interleaved, std::int64_t frames,
                                   std::string& error) {
  const sf_count_t got = sf_readf_float(file, interleaved, frames);
  if (got < frames && sf_error(file) != SF_ERR_NO_ERROR) {
    error = "cannot read " + path_ + ": " + sf_strerror(file);
    return -1;
  }
  return got;
}

std::int64_t SoundReader::read(float* interleaved, std::int64_t frames, std::string& error) {
  if (!unbounded_) return readFrom(file_, interleaved, frames, error);
  std::int64_t done = 0;
  if (countedLeft_ > 0) {
    // Never more than the header counts: a read past it takes bytes from the
    // pipe that the raw reader must have.
    const std::int64_t asked = std::min(frames, countedLeft_);
    done = readFrom(file_, interleaved, asked, error);
    if (done < 0) return -1;
    countedLeft_ -= done;
    if (done < asked) ended_ = true;
  }
  if (done == frames || ended_) return done;
  if (!rest_) {
    SF_INFO raw{};
    raw.samplerate = info_.samplerate;
    raw.channels = info_.channels;
    const int endian = info_.format & SF_FORMAT_ENDMASK;
    raw.format = SF_FORMAT_RAW | (info_.format & SF_FORMAT_SUBMASK) | (endian ? endian : SF_ENDIAN_LITTLE);
    rest_ = sf_open_fd(STDIN_FILENO, SFM_READ, &raw, SF_FALSE);
    if (!rest_) {
      error = "cannot read " + path_ + " past 2 GiB: " + sf_strerror(nullptr);
      return -1;
    }
  }
  const std::int64_t more = readFrom(rest_, interleaved + done * info_.channels, frames - done, error);
  if (more < 0) return -1;
  if (more == 0) ended_ = true;
  return done + more;
}

namespace {

// The Ogg page checksum: CRC-32 with polynomial 0x04C11DB7, most significant
// bit first, initial value 0, no final inversion.
std::uint32_t oggChecksum(const unsigned char* bytes, std::size_t count) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
      entries[i] = r;
    }
    return entries;
  }();
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < count; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xFF];
  return crc;
}

std::uint32_t readLittle32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void writeLittle32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Page layout: "OggS", version, flags, granule position (8), serial number
// (4, at 14), page number (4), checksum (4, at 22), segment count (at 26),
// segment sizes, then the segments.
constexpr std::size_t kOggHeader = 27;

// The length of the Ogg page at `page`, 0 if `count` bytes do not hold all of
// it yet, -1 if it is not a page.
long oggPageLength(const unsigned char* page, std::size_t count) {
  if (count >= 4 && std::memcmp(page, "OggS", 4) != 0) return -1;
  if (count < kOggHeader) return 0;
  const std::size_t segments = page[26];
  if (count < kOggHeader + segments) return 0;
  std::size_t length = kOggHeader + segments;
  for (std::size_t s = 0; s < segments; ++s) length += page[kOggHeader + s];
  return count < length ? 0 : static_cast<long>(length);
}

// Gives the page's stream the serial number 1, 2, ... in order of appearance,
// and the page its checksum again.
void renumberOggPage(unsigned char* page, std::size_t length,
                     std::map<std::uint32_t, std::uint32_t>& serials) {
  const std::uint32_t original = readLittle32(page + 14);
  const auto known = serials.emplace(original, static_cast<std::uint32_t>(serials.size() + 1));
  writeLittle32(page + 14, known.first->second);
  writeLittle32(page + 22, 0);
  writeLittle32(page + 22, oggChecksum(page, length));
}

// Headers that count the data in 32 bits.
bool hasThirtyTwoBitHeader(int format) {
  const int container = format & SF_FORMAT_TYPEMASK;
  return container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_AIFF ||
         container == SF_FORMAT_AU;
}

}  // namespace

// Output into a pipe, through libsndfile's virtual I/O, which takes it for a
// file it may seek in. Bytes go out in the order written; what libsndfile
// writes again over bytes already sent (a WAV header completed at the end)
// cannot follow them and is dropped. So a WAV header goes out with the
// lengths of a stream of unknown length, as sox writes them into a pipe and
// readers take them, without the PEAK chunk (its time of writing and peaks
// are known only at the end), and Ogg pages get the same fixed serial
// numbers that a file gets.
class PipeSink {
 public:
  PipeSink(int descriptor, int container, int frameBytes)
      : descriptor_(descriptor), wav_(container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX),
        ogg_(container == SF_FORMAT_OGG), frameBytes_(frameBytes) {}

  static SF_VIRTUAL_IO io() {
    return {length, seek, read, write, tell};
  }
  bool flush() { return send(held_.data(), held_.size()) && (held_.clear(), true); }

 private:
  static sf_count_t length(void* self) { return static_cast<PipeSink*>(self)->end_; }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto* sink = static_cast<PipeSink*>(self);
    const sf_count_t base = whence == SEEK_CUR ? sink->position_ : whence == SEEK_END ? sink->end_ : 0;
    sink->position_ = base + offset;
    return sink->position_;
  }
  static sf_count_t read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t tell(void* self) { return static_cast<PipeSink*>(self)->position_; }
  static sf_count_t write(const void* data, sf_count_t count, void* self) {
    return static_cast<PipeSink*>(self)->take(static_cast<const unsigned char*>(data), count);
  }

  sf_count_t take(const unsigned char* data, sf_count_t count) {
    const sf_count_t at = position_;
    position_ += count;
    end_ = std::max(end_, position_);
    if (at < taken_) return count;  // over what has gone out: dropped
    taken_ = at + count;
    held_.insert(held_.end(), data, data + count);
    if (wav_ && !started_) {
      if (!headerDone_ && !(headerDone_ = completeWavHeader())) return count;
      // sox takes a pipe for WAV only if its first read holds 256 bytes: the
      // header goes out with the first samples, in one write of PIPE_BUF
      // bytes, which no reader sees in parts.
      if (held_.size() < PIPE_BUF) return count;
      started_ = true;
      if (!send(held_.data(), PIPE_BUF)) return -1;
      held_.erase(held_.begin(), held_.begin() + PIPE_BUF);
    }
    if (ogg_) {
      // Whole pages only; the rest waits for its next bytes.
      std::size_t done = 0;
      while (true) {
        const long page = oggPageLength(held_.data() + done, held_.size() - done);
        if (page < 0) return -1;
        if (page == 0) break;
        renumberOggPage(held_.data() + done, static_cast<std::size_t>(page), serials_);
        done += static_cast<std::size_t>(page);
      }
      if (!send(held_.data(), done)) return -1;
      held_.erase(held_.begin(), held_.begin() + static_cast<long>(done));
      return count;
    }
    return flush() ? count : -1;
  }

  // Once the held bytes reach the data chunk: its size and the RIFF size as
  // the largest whole number of frames below 2 GiB, and no PEAK chunk.
  bool completeWavHeader() {
    std::size_t chunk = 12;
    while (held_.size() >= chunk + 8) {
      const std::size_t chunkSize = readLittle32(held_.data() + chunk + 4);
      if (std::memcmp(held_.data() + chunk, "PEAK", 4) == 0 && held_.size() >= chunk + 8 + chunkSize) {
        held_.erase(held_.begin() + static_cast<long>(chunk),
                    held_.begin() + static_cast<long>(chunk + 8 + chunkSize));
        continue;
      }
      if (std::memcmp(held_.data() + chunk, "data", 4) == 0) {
        const std::uint32_t size = 0x7FFFF000u - 0x7FFFF000u % static_cast<std::uint32_t>(frameBytes_);
        writeLittle32(held_.data() + chunk + 4, size);
        writeLittle32(held_.data() + 4, static_cast<std::uint32_t>(chunk + 8 - 8) + size);
        return true;
      }
      chunk += 8 + chunkSize;
    }
    return false;
  }

  bool send(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t sent = ::write(descriptor_, bytes, count);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes += sent;
      count -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  int descriptor_;
  bool wav_;
  bool ogg_;
  int frameBytes_;
  sf_count_t position_ = 0;  // where libsndfile writes next
  sf_count_t end_ = 0;
  sf_count_t taken_ = 0;     // bytes accepted for the stream
  std::vector<unsigned char> held_;
  bool headerDone_ = false;  // the WAV header held has its stream lengths
  bool started_ = false;     // the first write has gone out
  std::map<std::uint32_t, std::uint32_t> serials_;
};

// Output into a file through libsndfile's virtual I/O, for the formats whose
// encoder writes the last of its data while the file is closed (FLAC, Ogg):
// libsndfile drops the error of a write made then, and a full disk would
// leave a cut file and no failure. The sink writes at its own position, as
// libsndfile seeks, and keeps the cause of the first write that failed.
class FileSink {
 public:
  explicit FileSink(int descriptor) : descriptor_(descriptor) {}

  static SF_VIRTUAL_IO io() { return {length, seek, read, write, tell}; }
  int failure() const { return failure_; }

 private:
  static FileSink& of(void* self) { return *static_cast<FileSink*>(self); }
  static sf_count_t length(void* self) {
    struct stat status {};
    return fstat(of(self).descriptor_, &status) == 0 ? status.st_size : 0;
  }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    FileSink& sink = of(self);
    const sf_count_t base = whence == SEEK_CUR ? sink.position_ : whence == SEEK_END ? length(self) : 0;
    sink.position_ = base + offset;
    return sink.position_;
  }
  static sf_count_t read(void* data, sf_count_t count, void* self) {
    FileSink& sink = of(self);
    const ssize_t got = pread(sink.descriptor_, data, static_cast<std::size_t>(count), sink.position_);
    if (got <= 0) return 0;
    sink.position_ += got;
    return got;
  }
  static sf_count_t write(const void* data, sf_count_t count, void* self) {
    FileSink& sink = of(self);
    const auto* bytes = static_cast<const unsigned char*>(data);
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t sent = pwrite(sink.descriptor_, bytes + done, static_cast<std::size_t>(count - done),
                                  sink.position_);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) {
        if (!sink.failure_) sink.failure_ = sent < 0 ? errno : ENOSPC;
        break;
      }
      done += sent;
      sink.position_ += sent;
    }
    return done;
  }
  static sf_count_t tell(void* self) { return of(self).position_; }

  int descriptor_;
  sf_count_t position_ = 0;
  int failure_ = 0;  // errno of the first write that failed
};

std::unique_ptr<SoundWriter> SoundWriter::open(int descriptor, const std::string& name, int format,
                                               int sampleRate, int channels,
                                               const SoundStrings& strings,
                                               std::int64_t expectedFrames, std::string& error) {
  struct stat status {};
  const bool seekable = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  const std::int64_t frameBytes = static_cast<std::int64_t>(bytesPerSample(format)) * channels;
  // Room for the header and the chunks that follow the data.
  constexpr std::int64_t kLargest = 0xFFFFFFFFLL - (1 << 16);
  bool autoDowngrade = false;
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV && seekable &&
      (expectedFrames < 0 || expectedFrames > kLargest / frameBytes)) {
    const int rf64 = SF_FORMAT_RF64 | (format & SF_FORMAT_SUBMASK);
    if (formatWorks(rf64, sampleRate)) {
      format = rf64;
      autoDowngrade = expectedFrames < 0;
    }
  }
  if (hasThirtyTwoBitHeader(format) && expectedFrames > kLargest / frameBytes) {
    error = "cannot write " + name + ": " + std::to_string(expectedFrames) + " frames are more than " +
            containerName(format) + " files can hold (4 GiB); use --format rf64, w64 or caf";
    return nullptr;
  }
  // Into a pipe: formats whose header need not be completed at the end, and
  // WAV and Ogg through a sink that streams them (FLAC's stream information
  // would stay wrong).
  const int container = format & SF_FORMAT_TYPEMASK;
  const bool streamed = isWav(format) || container == SF_FORMAT_OGG;
  if (!seekable && !streamed && container != SF_FORMAT_AU && container != SF_FORMAT_RAW) {
    error = "cannot write " + containerName(format) + " into " + name +
            " (a pipe): --format wav, au, ogg or raw, or redirect it into a file";
    return nullptr;
  }
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  std::unique_ptr<PipeSink> sink;
  std::unique_ptr<FileSink> fileSink;
  SNDFILE* handle = nullptr;
  if (!seekable && streamed) {
    sink = std::make_unique<PipeSink>(descriptor, container, static_cast<int>(frameBytes));
    SF_VIRTUAL_IO io = PipeSink::io();
    handle = sf_open_virtual(&io, SFM_WRITE, &info, sink.get());
  } else if (container == SF_FORMAT_FLAC || container == SF_FORMAT_OGG) {
    fileSink = std::make_unique<FileSink>(descriptor);
    SF_VIRTUAL_IO io = FileSink::io();
    handle = sf_open_virtual(&io, SFM_WRITE, &info, fileSink.get());
  } else {
    handle = sf_open_fd(descriptor, SFM_WRITE, &info, SF_FALSE);
  }
  if (!handle) {
    error = "cannot write " + name + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  if (autoDowngrade) sf_command(handle, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // A PEAK chunk carries the time of writing; clipping keeps samples beyond
  // full scale from wrapping around in integer formats.
  sf_command(handle, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  sf_command(handle, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  // Text chunks that follow the data would read as samples in a WAV stream.
  if (!sink)
    for (const auto& [kind, text] : strings) sf_set_string(handle, kind, text.c_str());
  const std::int64_t limit =
      hasThirtyTwoBitHeader(format) ? kLargest / frameBytes : std::numeric_limits<std::int64_t>::max();
  return std::unique_ptr<SoundWriter>(
      new SoundWriter(handle, descriptor, name, format, limit, std::move(sink), std::move(fileSink)));
}

SoundWriter::SoundWriter(SNDFILE* file, int descriptor, std::string name, int format,
                         std::int64_t limit, std::unique_ptr<PipeSink> sink,
                         std::unique_ptr<FileSink> fileSink)
    : file_(file), descriptor_(descriptor), name_(std::move(name)), format_(format),
      frameLimit_(limit), sink_(std::move(sink)), fileSink_(std::move(fileSink)) {}

std::string SoundWriter::failure(int why) const {
  if (fileSink_ && fileSink_->failure()) why = fileSink_->failure();
  return why ? std::strerror(why) : sf_strerror(file_);
}

SoundWriter::~SoundWriter() {
  if (file_) sf_close(file_);
}

bool SoundWriter::write(const float* interleaved, std::int64_t frames, std::string& error) {
  if (written_ + frames > frameLimit_) {
    // Never a file whose header has wrapped around.
    error = "cannot write " + name_ + ": longer than a " + containerName(format_) +
            " file can hold (4 GiB); use --format rf64, w64 or caf";
    return false;
  }
  errno = 0;
  const sf_count_t written = sf_writef_float(file_, interleaved, frames);
  if (written != frames || sf_error(file_) != SF_ERR_NO_ERROR) {
    // A failed system call says more than libsndfile's "System error".
    error = "cannot write " + name_ + ": " + failure(errno);
    return false;
  }
  written_ += frames;
  return true;
}

bool SoundWriter::close(std::string& error) {
  sf_write_sync(file_);
  const int failed = sf_error(file_);
  const std::string why = failure(0);
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (failed != SF_ERR_NO_ERROR || closed != 0) {
    error = "cannot write " + name_ + ": " + (failed ? why : sf_error_number(closed));
    return false;
  }
  // What the encoder wrote while closing.
  if (fileSink_ && fileSink_->failure()) {
    error = "cannot write " + name_ + ": " + std::strerror(fileSink_->failure());
    return false;
  }
  if (sink_ && !sink_->flush()) {
    error = "cannot write " + name_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if ((format_ & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && fstat(descriptor_, &status) == 0 &&
      S_ISREG(status.st_mode) && !fixOggSerialNumbers(descriptor_, error)) {
    error = "cannot write " + name_ + ": " + error;
    return false;
  }
  return true;
}

bool fixOggSerialNumbers(int descriptor, std::string& error) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(status.st_size));
  if (pread(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    error = "cannot read back the Ogg stream";
    return false;
  }
  std::map<std::uint32_t, std::uint32_t> serials;
  std::size_t page = 0;
  while (page < bytes.size()) {
    const long length = oggPageLength(bytes.data() + page, bytes.size() - page);
    if (length <= 0) {
      error = "the Ogg stream is damaged";
      return false;
    }
    renumberOggPage(bytes.data() + page, static_cast<std::size_t>(length), serials);
    page += static_cast<std::size_t>(length);
  }
  if (pwrite(descriptor, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace render
