// The effect as a VST 3 plug-in: one object that is at once the component
// (buses, activation, state), the audio processor and the edit controller
// with its unit and program list, over one core::EnsembleEffect.
//
// One object rather than a component and a controller connected through
// IConnectionPoint: every parameter change is stored into the current one of
// the effect's sixteen programs, and the programs and their names are part
// of what the controller shows (the program list, the program-change
// parameter's texts). Two objects would each need a copy of all sixteen
// programs, kept in step by messages the host may delay or never pass; one
// object reads the effect itself. Hosts that support the split also accept
// the single object (the class carries no kDistributable flag).
//
// Threads: the host creates, initialises and ends it on its main thread;
// process runs on the audio thread and is the only place that changes the
// effect's parameters while processing, at the sample offsets the host gives;
// the controller's calls come on the GUI (main) thread and only set the
// values it shows, which the host keeps in step with what it sends to the
// processor. Values both sides touch are atomics.
#pragma once

#include "core/EnsembleEffect.h"
#include "core/ParameterTable.h"
#include "formats/vst3/Com.h"
#include "formats/vst3/Controller.h"
#include "formats/vst3/Processor.h"

#include <array>
#include <atomic>

namespace vst3 {

// The class the factory offers; never to change, hosts store it in sessions.
inline constexpr Uid kEffectClassId = makeUid(0x5156E7A1, 0x3B0C4E58, 0x9A2D61F4, 0xC07E3B95);

// Parameter ids: the effect's own are their indices 0 ... 13.
inline constexpr ParamID kProgramParamId = 14;  // the program list, as a parameter
inline constexpr ParamID kBypassParamId = 15;
inline constexpr int32 kParameterCount = 16;
inline constexpr ProgramListID kProgramListId = 1;
// How long the bypass crossfade lasts.
inline constexpr double kBypassFadeSeconds = 0.01;

class EditorView;

class EffectPlugin final : public IComponent, public IAudioProcessor, public IEditController, public IUnitInfo {
 public:
  EffectPlugin();
  EffectPlugin(const EffectPlugin&) = delete;
  EffectPlugin& operator=(const EffectPlugin&) = delete;

  // FUnknown (the same for every interface of the object)
  tresult QV3_API queryInterface(const TUID interfaceId, void** obj) override;
  uint32 QV3_API addRef() override;
  uint32 QV3_API release() override;

  // IPluginBase (shared by component and controller)
  tresult QV3_API initialize(FUnknown* context) override;
  tresult QV3_API terminate() override;

  // IComponent
  tresult QV3_API getControllerClassId(TUID classId) override;
  tresult QV3_API setIoMode(IoMode mode) override;
  int32 QV3_API getBusCount(MediaType type, BusDirection dir) override;
  tresult QV3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
  tresult QV3_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
  tresult QV3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
  tresult QV3_API setActive(TBool state) override;
  tresult QV3_API setState(IBStream* state) override;  // both the component's and the controller's
  tresult QV3_API getState(IBStream* state) override;

  // IAudioProcessor
  tresult QV3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                     int32 numOuts) override;
  tresult QV3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
  tresult QV3_API canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 QV3_API getLatencySamples() override;
  tresult QV3_API setupProcessing(ProcessSetup& setup) override;
  tresult QV3_API setProcessing(TBool state) override;
  tresult QV3_API process(ProcessData& data) override;
  uint32 QV3_API getTailSamples() override;

  // IEditController
  tresult QV3_API setComponentState(IBStream* state) override;
  int32 QV3_API getParameterCount() override;
  tresult QV3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
  tresult QV3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
  tresult QV3_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) override;
  ParamValue QV3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue QV3_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue QV3_API getParamNormalized(ParamID id) override;
  tresult QV3_API setParamNormalized(ParamID id, ParamValue value) override;
  tresult QV3_API setComponentHandler(IComponentHandler* handler) override;
  IPlugView* QV3_API createView(FIDString name) override;

  // IUnitInfo
  int32 QV3_API getUnitCount() override;
  tresult QV3_API getUnitInfo(int32 unitIndex, UnitInfo& info) override;
  int32 QV3_API getProgramListCount() override;
  tresult QV3_API getProgramListInfo(int32 listIndex, ProgramListInfo& info) override;
  tresult QV3_API getProgramName(ProgramListID listId, int32 programIndex, String128 name) override;
  tresult QV3_API getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                 String128 attributeValue) override;
  tresult QV3_API hasProgramPitchNames(ProgramListID listId, int32 programIndex) override;
  tresult QV3_API getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                      String128 name) override;
  UnitID QV3_API getSelectedUnit() override;
  tresult QV3_API selectUnit(UnitID unitId) override;
  tresult QV3_API getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                               UnitID& unitId) override;
  tresult QV3_API setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) override;

  // For the editor's view, on the GUI thread.
  bool initFailed() const { return effect_.initFailed(); }
  float shownValue(int index) const;  // what the controller shows, 0 ... 1
  void displayText(int index, char* text) const;  // display text and label of the shown value
  // An edit made in the editor: shown at once, and told to the host.
  void editorBeginEdit(int index);
  void editorPerformEdit(int index, float normalised);
  void editorEndEdit(int index);

 private:
  ~EffectPlugin();

  // Applies one parameter change on the audio thread (process) or, while
  // not processing, on the thread of the call.
  void applyChange(ParamID id, ParamValue value);
  void show(ParamID id, double value) { shown_[id].store(value, std::memory_order_relaxed); }
  void showCurrentProgram();  // the effect's values and program, as the controller's
  // Runs the effect over frames [from, to) of the block, through the bypass fade when it is on or fading.
  void render(float* const* inputs, float* const* outputs, int32 from, int32 to);
  static int32 programFromNormalized(ParamValue value);
  IComponentHandler* handler() const { return handler_.load(std::memory_order_acquire); }

  RefCount refs_;
  core::EnsembleEffect effect_;
  // What the controller shows, by parameter id: written by the controller's
  // calls and read by the editor's view.
  std::array<std::atomic<double>, kParameterCount> shown_{};
  std::atomic<IComponentHandler*> handler_{nullptr};
  FUnknown* hostContext_ = nullptr;
  bool active_ = false;
  bool processing_ = false;
  // The bypass: wanted state (from the parameter) and the wet signal's share
  // of the output, moving by fadeStep_ per frame towards 0 (bypassed) or 1.
  bool bypass_ = false;
  float wetShare_ = 1.0f;
  float fadeStep_ = 1.0f / 441.0f;
};

}  // namespace vst3
