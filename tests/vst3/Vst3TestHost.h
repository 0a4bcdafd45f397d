// The VST 3 test host's common part: the bundle opened once through its entry
// points, and an instance made by its factory as a host makes one, with the
// interfaces a host asks for, a component handler that records edits, and
// blocks processed with parameter changes at sample offsets.
#pragma once

#include "host/Vst3Host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qe::vst3test {

using namespace host::vst3h;

// The bundle under test, loaded on first use for the whole test program.
Bundle& bundle();

// The factory's one class.
Uid effectClassId();

struct Change {
  ParamID id;
  int32 offset;
  double value;
};

class Instance {
 public:
  // A new component, asked for its processor, controller and unit interfaces;
  // initialised with the host's context and given the handler when `start`.
  explicit Instance(bool start = true);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  IComponent* component() const { return component_.get(); }
  IAudioProcessor* processor() const { return processor_.get(); }
  IEditController* controller() const { return controller_.get(); }
  IUnitInfo* units() const { return units_.get(); }
  ComponentHandler& handler() { return handler_; }

  // The start a host makes before audio: set-up at `rate` for blocks of at
  // most `maxBlock`, stereo buses, active, processing.
  void activate(double rate, int32 maxBlock = 4096);
  void deactivate();

  // One block of `frames`: inputs to outputs (the same buffers when `inPlace`),
  // with the changes given (grouped into one queue per parameter, in the
  // order of their first appearance; each queue's points in offset order).
  tresult process(float* const* inputs, float* const* outputs, int32 frames, const std::vector<Change>& changes = {},
                  int32 sampleSize = kSample32);

  std::vector<std::uint8_t> state();
  tresult setState(const std::vector<std::uint8_t>& bytes);
  std::string text(ParamID id, double value);  // getParamStringByValue

 private:
  Ref<IComponent> component_;
  Ref<IAudioProcessor> processor_;
  Ref<IEditController> controller_;
  Ref<IUnitInfo> units_;
  HostApplication hostApplication_;
  ComponentHandler handler_;
  ParameterChanges changes_;
  bool active_ = false;
  bool initialized_ = false;
};

}  // namespace qe::vst3test
