// The VST 3 binary interface: the processing side of a plug-in. IComponent
// (buses, activation, state), IAudioProcessor (arrangements, set-up, process)
// and the records process() receives: the buses' buffers and the queues of
// parameter changes with their sample offsets.
#pragma once

#include "formats/vst3/Base.h"
#include "formats/vst3/Stream.h"

#include <cstddef>

namespace vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using ParamID = uint32;
using ParamValue = double;  // normalised, 0 ... 1
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;

// The interfaces take these as plain int32 aliases, so the compiler lets a caller pass a number
// outside the lists; an implementation has to check the values it receives.
enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };

namespace speaker {
constexpr SpeakerArrangement kL = 1 << 0;
constexpr SpeakerArrangement kR = 1 << 1;
constexpr SpeakerArrangement kEmpty = 0;
// Each speaker is one bit, so the set bits of an arrangement count its channels: kStereo is 3, two
// channels. Mono has its own bit 19 and is not kL, so a test for mono must compare with kMono.
constexpr SpeakerArrangement kMono = 1 << 19;  // the centre speaker
constexpr SpeakerArrangement kStereo = kL | kR;
}  // namespace speaker

// The layout is fixed by the host: three int32 take 12 bytes, the name 256, which puts busType at
// 268 and ends the record at 276.
struct BusInfo {
  enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo {
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

// The host calls through the vtable, so the order of the virtual methods is part of the interface:
// moving, inserting or removing one shifts the slots after it.
class IComponent : public IPluginBase {
 public:
  virtual tresult QV3_API getControllerClassId(TUID classId) = 0;
  virtual tresult QV3_API setIoMode(IoMode mode) = 0;
  // Buses are numbered separately for each pair of media type and direction; valid indices run
  // from 0 to this count minus 1.
  virtual int32 QV3_API getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult QV3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult QV3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult QV3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult QV3_API setActive(TBool state) = 0;
  // Reads back what getState wrote, so both must agree on the order and size of the fields.
  virtual tresult QV3_API setState(IBStream* state) = 0;
  virtual tresult QV3_API getState(IBStream* state) = 0;
  static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

 protected:
  // Protected and not virtual: deleting through the interface pointer does not compile, and no
  // destructor entry joins the vtable. Lifetime goes through the reference count.
  ~IComponent() = default;
};

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  // Upper bound for ProcessData::numSamples, so buffers can be allocated before processing starts.
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};

struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;  // bit c set: channel c is all zeros
  // Both members share the same eight bytes; symbolicSampleSize tells which one is valid. Reading
  // the other would take pairs of floats for doubles.
  union {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

// One parameter's changes within a block: points of (sample offset, value),
// in rising offset order.
class IParamValueQueue : public FUnknown {
 public:
  virtual ParamID QV3_API getParameterId() = 0;
  virtual int32 QV3_API getPointCount() = 0;
  virtual tresult QV3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult QV3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
  static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

 protected:
  ~IParamValueQueue() = default;
};

// The queues of one block, one per changed parameter.
class IParameterChanges : public FUnknown {
 public:
  virtual int32 QV3_API getParameterCount() = 0;
  virtual IParamValueQueue* QV3_API getParameterData(int32 index) = 0;
  virtual IParamValueQueue* QV3_API addParameterData(const ParamID& id, int32& index) = 0;
  static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

 protected:
  ~IParameterChanges() = default;
};

// Incomplete types are enough here, since ProcessData holds only pointers to them.
class IEventList;      // note events: this effect takes none
struct ProcessContext;  // the transport: this effect reads none of it

struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  // May be 0 when the host only delivers parameter changes, so the queues need reading even then.
  int32 numSamples;
  int32 numInputs;   // buses, not channels
  int32 numOutputs;
  // One entry per bus: inputs[0].channelBuffers32[1][5] is sample 5 of the first bus's second
  // channel.
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};

static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, busType) == 268);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Five int32 fill 20 bytes and 4 of padding follow; seven 8-byte pointers from 24 make 80. This
// holds for 64-bit builds only.
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, processContext) == 72);

class IAudioProcessor : public FUnknown {
 public:
  virtual tresult QV3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                             SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult QV3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult QV3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 QV3_API getLatencySamples() = 0;
  // Comes while the component is inactive, before setActive(true).
  virtual tresult QV3_API setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult QV3_API setProcessing(TBool state) = 0;
  virtual tresult QV3_API process(ProcessData& data) = 0;
  virtual uint32 QV3_API getTailSamples() = 0;
  static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

 protected:
  ~IAudioProcessor() = default;
};

}  // namespace vst3
