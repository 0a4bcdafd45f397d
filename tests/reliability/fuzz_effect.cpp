// Fuzz entry for one effect driven through its AEffect record: every
// dispatcher request with arbitrary index, value and opt (and valid buffers of
// ample size wherever a request takes a pointer), parameters with any float,
// both audio calls with any block size and any samples, sample-rate changes,
// and the editor requests that need no window system (the editor opened with
// a null parent draws offscreen). A closed effect is replaced by a new one.
//
// Built twice. With QE_FUZZ_EDITOR=1 the effect is the module's, editor and
// all, at every sample rate it accepts. With QE_FUZZ_EDITOR=0 it is the effect
// alone, without an editor (whose requests then answer 0), at the sample rates
// hosts use (8 to 384 kHz), with a bounded number of frames per input: the
// host boundary and the audio path at thousands of inputs a second.
//
// What must hold whatever the input:
//  - no crash and no sanitizer report;
//  - a block of 0 or fewer frames leaves the output untouched;
//  - whenever every input sample of a block is finite, and the signal fed in
//    since the delay lines were last cleared is small enough that no float
//    sum can overflow, every output sample is finite;
//  - text answers stay within the first 64 bytes of the caller's buffer and
//    are terminated there;
//  - getParameter of an index outside the table answers 0;
//  - without the editor: the input run once with the scalar frame loop alone
//    and once with a vector kernel (SSE2 or AVX2, by the input's length)
//    gives the same output samples, bit for bit, except that a NaN matches
//    any NaN: where an operation meets two NaNs (a NaN input sample against
//    the default NaN of an invalid operation, inf - inf or 0 * inf), x86
//    returns the first operand's, and the compiler may swap the operands of
//    any addition or multiplication, differently in each inlined copy and
//    with each instrumentation.
//
// Input format: a sequence of operations, each one byte of kind followed by
// its arguments; a stream that runs short reads as zeros.
#include "engine/BankKernel.h"
#include "engine/EnsembleVoice.h"
#include "tests/reliability/EffectHarness.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, long detail = 0) {
  std::fprintf(stderr, "fuzz_effect: %s (%ld)\n", what, detail);
  std::abort();
}

class Stream {
 public:
  Stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool done() const { return pos_ >= size_; }
  std::uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }
  std::uint64_t u64() { return static_cast<std::uint64_t>(u32()) | (static_cast<std::uint64_t>(u32()) << 32); }
  float rawFloat() {
    const std::uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Any float, with the awkward ones drawn often.
  float anyFloat() {
    static const float kSpecial[] = {
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(),  -std::numeric_limits<float>::infinity(),
        FLT_MAX,                                 -FLT_MAX,
        1e30f,                                   -1e30f,
        FLT_MIN / 4.0f,                          -std::numeric_limits<float>::denorm_min(),
        0.0f,                                    -0.0f,
        1.0f,                                    0.5f,
        1.0000001f,                              -1e-7f};
    const std::uint8_t selector = u8();
    if (selector < 64) return kSpecial[selector % (sizeof kSpecial / sizeof kSpecial[0])];
    if (selector < 128) return rawFloat();
    return static_cast<float>(u16()) / 65535.0f;  // within 0 ... 1
  }
  VstInt32 anyIndex() {
    const std::uint8_t selector = u8();
    if (selector < 224) return static_cast<VstInt32>(selector % 17) - 1;  // -1 ... 15
    return static_cast<VstInt32>(u32());
  }
  VstIntPtr anyValue() {
    const std::uint8_t selector = u8();
    if (selector < 160) return static_cast<VstIntPtr>(selector % 20) - 2;
    if (selector < 224) return static_cast<VstInt32>(u32());
    return static_cast<VstIntPtr>(u64());
  }
  // Up to `max` bytes of text, without a terminator of its own.
  std::size_t text(char* out, std::size_t max) {
    const std::size_t length = std::min<std::size_t>(u8(), max);
    for (std::size_t i = 0; i < length; ++i) out[i] = static_cast<char>(u8());
    return length;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr std::size_t kPtrBufferSize = 4096;
constexpr std::size_t kTextLimit = 64;  // a text answer ends before this byte
constexpr unsigned char kCanary = 0xA5;
#ifndef QE_FUZZ_EDITOR
#define QE_FUZZ_EDITOR 1
#endif
constexpr bool kWithEditor = QE_FUZZ_EDITOR != 0;

constexpr VstInt32 kMaxFrames = 8192;
constexpr int kMaxInstances = kWithEditor ? 12 : 4;
// Frames one input may run through the effect alone, all blocks together.
constexpr long kFrameBudget = 1L << 12;
constexpr float kHighestHostRate = 384000.0f;
constexpr int kMaxRateChanges = 3;
// Every sample is bounded by a small multiple of the sum of the input
// magnitudes since the last clear: the feedback gains are at most 1 and the
// interpolation never leaves its two samples. Below this sum no float
// addition in the audio path can overflow.
constexpr double kSafeInputSum = 1e36;

bool isTextAnswer(VstInt32 opcode) {
  switch (opcode) {
    case vst2::effGetProgramName:
    case vst2::effGetParamLabel:
    case vst2::effGetParamDisplay:
    case vst2::effGetParamName:
    case vst2::effGetProgramNameIndexed:
    case vst2::effGetEffectName:
    case vst2::effGetErrorText:
    case vst2::effGetVendorString:
    case vst2::effGetProductString:
      return true;
    default:
      return false;
  }
}

bool takesText(VstInt32 opcode) {
  return opcode == vst2::effSetProgramName || opcode == vst2::effCanDo ||
         opcode == vst2::effString2Parameter;
}

// The bits of every output sample of a run, block after block.
using Transcript = std::vector<std::uint32_t>;

class Session {
 public:
  explicit Session(Transcript* transcript = nullptr) : transcript_(transcript) { renew(); }
  ~Session() { rel::closeEffect(effect_); }

  void run(Stream& in) {
    while (!in.done() && effect_) {
      switch (in.u8() % 8) {
        case 0:
        case 1:
          dispatchAny(in);
          break;
        case 2:
          setParameter(in);
          break;
        case 3:
          getParameter(in);
          break;
        case 4:
        case 5:
          audio(in);
          break;
        case 6:
          sampleRate(in);
          break;
        case 7:
          editorRequest(in);
          break;
      }
    }
  }

 private:
  // The effect without an editor, as wrappers other than the VST 2 module build it.
  static AEffect* createBareEffect() {
    auto* effect = new (std::nothrow) vst2::Vst2Effect(rel::hostCallback);
    if (effect == nullptr) return nullptr;
    if (effect->initFailedFlag()) {
      delete effect;
      return nullptr;
    }
    return effect->getAeffect();
  }

  void renew() {
    if (effect_) rel::closeEffect(effect_);
    effect_ = nullptr;
    if (++instances_ > kMaxInstances) return;
    effect_ = kWithEditor ? rel::createEffect() : createBareEffect();
    if (!effect_) fail("the effect could not be created");
    if (effect_->numInputs != 2 || effect_->numOutputs != 2) fail("channel counts");
    inputSum_ = 0.0;
  }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt, Stream& in) {
    if (opcode == vst2::effClose) {
      renew();
      return 1;
    }
    if (!kWithEditor && opcode == vst2::effSetSampleRate) {
      // Without the editor, a few rate changes an input, and the rates the
      // effect accepts kept within what hosts use (those it refuses cost
      // nothing): new lines of 100 ms at 10 MHz cost time and find nothing new.
      if (++rateChanges_ > kMaxRateChanges) return 0;
      if (opt > kHighestHostRate && opt <= core::EnsembleEffect::kMaxSampleRate)
        opt = kHighestHostRate;
    }
    alignas(16) static unsigned char buffer[kPtrBufferSize];
    alignas(16) static unsigned char second[kPtrBufferSize];
    const bool text = isTextAnswer(opcode);
    std::memset(buffer, text ? kCanary : 0, sizeof buffer);
    std::memset(second, 0, sizeof second);
    buffer[sizeof buffer - 1] = 0;  // whatever a request reads as text ends here
    if (takesText(opcode)) {
      const std::size_t length = in.text(reinterpret_cast<char*>(buffer), 255);
      buffer[length] = 0;
    }
    // Requests whose value carries a pointer in the interface get a valid one.
    if (opcode == vst2::effSetSpeakerArrangement || opcode == 69)
      value = reinterpret_cast<VstIntPtr>(second);
    // The editor opens only offscreen: a null parent.
    void* ptr = opcode == vst2::effEditOpen ? nullptr : buffer;
    const VstIntPtr answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);

    if (text) checkText(buffer, opcode);
    if (opcode == vst2::effEditGetRect && answer != 0) {
      ERect* rect = nullptr;
      std::memcpy(&rect, buffer, sizeof rect);
      if (!rect) fail("effEditGetRect answered 1 without a rectangle");
      volatile VstInt16 width = static_cast<VstInt16>(rect->right - rect->left);
      (void)width;
    }
    if (opcode == vst2::effGetChunk && answer > 0) {
      const unsigned char* chunk = nullptr;
      std::memcpy(&chunk, buffer, sizeof chunk);
      if (!chunk) fail("effGetChunk answered bytes without data");
      volatile unsigned char sum = 0;
      for (VstIntPtr i = 0; i < answer; ++i) sum = static_cast<unsigned char>(sum + chunk[i]);
    }
    if (opcode == vst2::effSetProgram && value >= 0 && value < effect_->numPrograms)
      inputSum_ = 0.0;  // a program change clears the delay lines
    if (opcode == vst2::effMainsChanged && value == 0) inputSum_ = 0.0;  // so does suspend
    return answer;
  }

  // With the library's block functions: a byte-by-byte loop here, traced for the
  // fuzzer like the effect's own code, would take most of the time of an input.
  static void checkText(const unsigned char* buffer, VstInt32 opcode) {
    static const auto untouched = [] {
      std::vector<unsigned char> canaries(kPtrBufferSize, kCanary);
      return canaries;
    }();
    if (std::memcmp(buffer + kTextLimit, untouched.data(), kPtrBufferSize - 1 - kTextLimit) != 0)
      fail("a text answer ran past 64 bytes", opcode);
    const bool written = std::memcmp(buffer, untouched.data(), kTextLimit) != 0;
    const bool terminated = std::memchr(buffer, 0, kTextLimit) != nullptr;
    if (written && !terminated) fail("a text answer without a terminator", opcode);
  }

  void dispatchAny(Stream& in) {
    const std::uint8_t selector = in.u8();
    VstInt32 opcode = selector < 240 ? static_cast<VstInt32>(selector % 72)
                                     : static_cast<VstInt32>(in.u32());
    const VstInt32 index = in.anyIndex();
    const VstIntPtr value = in.anyValue();
    const float opt = in.anyFloat();
    dispatch(opcode, index, value, opt, in);
  }

  void editorRequest(Stream& in) {
    static const VstInt32 kEditorRequests[] = {
        vst2::effEditGetRect, vst2::effEditOpen,    vst2::effEditClose,      vst2::effEditIdle,
        vst2::effEditIdle,    vst2::effEditKeyDown, vst2::effEditKeyUp,      vst2::effSetEditKnobMode,
        vst2::effEditDraw,    vst2::effEditMouse,   vst2::effEditTop,        vst2::effEditSleep};
    const VstInt32 opcode = kEditorRequests[in.u8() % (sizeof kEditorRequests / sizeof(VstInt32))];
    const VstInt32 index = in.anyIndex();
    const VstIntPtr value = in.anyValue();
    const float opt = in.anyFloat();
    dispatch(opcode, index, value, opt, in);
  }

  void setParameter(Stream& in) {
    const VstInt32 index = in.anyIndex();
    const float value = in.anyFloat();
    effect_->setParameter(effect_, index, value);
  }

  void getParameter(Stream& in) {
    const VstInt32 index = in.anyIndex();
    const float value = effect_->getParameter(effect_, index);
    if ((index < 0 || index >= effect_->numParams) && value != 0.0f)
      fail("getParameter outside the table answered non-zero", index);
  }

  void sampleRate(Stream& in) {
    static const float kRates[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f, 22050.0f, 8000.0f,
                                   1000.0f,  1000.01f, 10.0e6f,  10.1e6f,   1.0f,     0.0f};
    const std::uint8_t selector = in.u8();
    float rate = selector < 128 ? kRates[selector % (sizeof kRates / sizeof kRates[0])]
                                : in.anyFloat();
    const bool viaCombined = (selector & 1) != 0 && selector >= 128;
    dispatch(viaCombined ? vst2::effSetBlockSizeAndSampleRate : vst2::effSetSampleRate, 0,
             in.anyValue(), rate, in);
  }

  static VstInt32 frameCount(Stream& in) {
    const std::uint8_t selector = in.u8();
    if (selector < 96) return selector % 65;
    if (selector < 192) return in.u16() % (kMaxFrames + 1);
    if (selector < 240) {
      const VstInt32 raw = static_cast<VstInt32>(in.u32());
      return raw > 0 ? 1 + (raw - 1) % kMaxFrames : raw;
    }
    static const VstInt32 kSpecial[] = {0, -1, std::numeric_limits<VstInt32>::min(), kMaxFrames,
                                        1, 2,  -kMaxFrames,                           4096};
    return kSpecial[selector % 8];
  }

  static void fill(Stream& in, std::vector<float>& left, std::vector<float>& right) {
    const std::uint8_t kind = in.u8();
    const float amplitude = (kind & 0x80) ? in.anyFloat() : static_cast<float>(in.u8()) / 64.0f;
    const std::size_t n = left.size();
    rel::Lcg noise(kind);
    switch (kind % 6) {
      case 0:
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        break;
      case 1:
        for (std::size_t i = 0; i < n; ++i) {
          left[i] = amplitude * std::sin(0.05f * static_cast<float>(i));
          right[i] = amplitude * std::cos(0.031f * static_cast<float>(i));
        }
        break;
      case 2:
        for (std::size_t i = 0; i < n; ++i) {
          left[i] = amplitude * noise.bipolar();
          right[i] = amplitude * noise.bipolar();
        }
        break;
      case 3:
        std::fill(left.begin(), left.end(), amplitude);
        std::fill(right.begin(), right.end(), -amplitude);
        break;
      case 4: {
        float pattern[16];
        const std::size_t count = 1 + in.u8() % 16;
        for (std::size_t i = 0; i < count; ++i) pattern[i] = in.rawFloat();
        for (std::size_t i = 0; i < n; ++i) {
          left[i] = pattern[i % count];
          right[i] = pattern[(i + 1) % count];
        }
        break;
      }
      case 5:
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        if (n > 0) left[0] = right[0] = amplitude;
        break;
    }
    // A few odd samples planted anywhere.
    const int planted = in.u8() % 4;
    for (int p = 0; p < planted && n > 0; ++p) {
      const std::size_t at = in.u16() % n;
      const float value = in.anyFloat();
      ((in.u8() & 1) ? right : left)[at] = value;
    }
  }

  // The sum of the finite samples' magnitudes, and whether every sample is finite.
  struct Magnitude {
    double sum = 0.0;
    bool finite = true;
  };
  static Magnitude magnitudeOf(const std::vector<float>& left, const std::vector<float>& right) {
    Magnitude m;
    for (const std::vector<float>* channel : {&left, &right})
      for (float x : *channel) {
        if (std::isfinite(x))
          m.sum += std::fabs(static_cast<double>(x));
        else
          m.finite = false;
      }
    return m;
  }

  void audio(Stream& in) {
    const std::uint8_t mode = in.u8();
    const bool replacing = (mode & 1) != 0;
    const bool inPlace = (mode & 2) != 0;
    VstInt32 frames = frameCount(in);
    if (!kWithEditor && frames > 0) {
      frames = static_cast<VstInt32>(std::min<long>(frames, kFrameBudget - framesRun_));
      if (frames <= 0) return;
      framesRun_ += frames;
    }

    if (frames <= 0) {
      // One sample of each buffer, which must keep its value.
      float inL = 0.25f, inR = -0.25f, outL = 7.0f, outR = -7.0f;
      float* inputs[2] = {&inL, &inR};
      float* outputs[2] = {&outL, &outR};
      if (replacing)
        effect_->processReplacing(effect_, inputs, outputs, frames);
      else
        effect_->process(effect_, inputs, outputs, frames);
      if (outL != 7.0f || outR != -7.0f || inL != 0.25f || inR != -0.25f)
        fail("a block of no frames touched the buffers", frames);
      return;
    }

    const std::size_t n = static_cast<std::size_t>(frames);
    rel::Stereo input(n);
    rel::Stereo output(n);
    fill(in, input.left, input.right);
    if (!replacing && !inPlace) {
      if (in.u8() & 1) fill(in, output.left, output.right);
    }
    const Magnitude prior = replacing || inPlace ? Magnitude{} : magnitudeOf(output.left, output.right);
    const Magnitude magnitude = magnitudeOf(input.left, input.right);
    float** inputs = input.ptrs();
    float** outputs = inPlace ? inputs : output.ptrs();
    if (replacing)
      effect_->processReplacing(effect_, inputs, outputs, frames);
    else
      effect_->process(effect_, inputs, outputs, frames);

    if (transcript_) {
      const rel::Stereo& result = inPlace ? input : output;
      for (const std::vector<float>* channel : {&result.left, &result.right})
        for (float x : *channel) {
          std::uint32_t bits;
          std::memcpy(&bits, &x, sizeof bits);
          transcript_->push_back(bits);
        }
    }

    // A sample that is not finite is not taken into the lines, every finite one is.
    inputSum_ += magnitude.sum;
    const bool checkable = magnitude.finite && prior.finite && prior.sum < kSafeInputSum &&
                           inputSum_ < kSafeInputSum;
    if (checkable) {
      const rel::Stereo& result = inPlace ? input : output;
      if (!rel::allFinite(result.left) || !rel::allFinite(result.right))
        fail("finite input gave a non-finite output sample", frames);
    }
  }

  Transcript* transcript_;
  AEffect* effect_ = nullptr;
  int instances_ = 0;
  long framesRun_ = 0;
  int rateChanges_ = 0;
  double inputSum_ = 0.0;
};

// The same bits, or both NaN (see above).
bool sameSample(std::uint32_t a, std::uint32_t b) {
  const auto isNan = [](std::uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; };
  return a == b || (isNan(a) && isNan(b));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (kWithEditor) {
    Stream in(data, size);
    Session session;
    session.run(in);
    return 0;
  }
  // The same input twice from the same state of the module's peak generator:
  // the scalar frame loop, then a vector kernel.
  engine::KernelIsa vector = size % 2 ? engine::KernelIsa::avx2 : engine::KernelIsa::sse2;
  if (!engine::cpuHasIsa(vector)) vector = engine::KernelIsa::sse2;
  Transcript transcripts[2];
  for (int pass = 0; pass < 2; ++pass) {
    if (!engine::forceBankKernels(pass == 0 ? engine::KernelIsa::scalar : vector))
      fail("an instruction set could not be chosen");
    engine::resetRandomStateForTesting(1000);
    Stream in(data, size);
    Session session(&transcripts[pass]);
    session.run(in);
  }
  const Transcript& scalar = transcripts[0];
  const Transcript& kernel = transcripts[1];
  if (scalar.size() != kernel.size()) fail("the two runs gave different numbers of samples");
  const auto difference = std::mismatch(scalar.begin(), scalar.end(), kernel.begin(), sameSample);
  if (difference.first != scalar.end())
    fail(vector == engine::KernelIsa::avx2 ? "the AVX2 kernel differs from the scalar loop at sample"
                                           : "the SSE2 kernel differs from the scalar loop at sample",
         static_cast<long>(difference.first - scalar.begin()));
  return 0;
}
