// One program: the 14 parameter values and the name. The field order is the
// record's own, not the parameter order (RandAmt follows FeedBack2, SlowMod
// comes before NegDelay); kParameterFields maps a parameter index to its field.
#pragma once

#include "core/ParameterTable.h"
#include "engine/Shared.h"

#include <cstdint>
#include <iterator>

namespace core {

// Values are normalised 0 ... 1. Each is one word, written by parameter
// changes on any host thread and read by the audio thread (DryMix).
struct EnsembleProgram {
  EnsembleProgram();

  engine::Shared<float> Delay1;
  engine::Shared<float> Depth1;
  engine::Shared<float> Speed1;
  engine::Shared<float> FeedBack1;
  engine::Shared<float> Delay2;
  engine::Shared<float> Depth2;
  engine::Shared<float> Speed2;
  engine::Shared<float> FeedBack2;
  engine::Shared<float> RandAmt;
  engine::Shared<float> DryMix;
  engine::Shared<float> WetMix;
  engine::Shared<float> SerialMod;
  engine::Shared<float> SlowMod;
  engine::Shared<float> NegDelay;
  char name[kProgramNameSize];

  engine::Shared<float>& field(std::int32_t index);
  const engine::Shared<float>& field(std::int32_t index) const;
};

// The field of each parameter index.
inline constexpr engine::Shared<float> EnsembleProgram::* kParameterFields[] = {
    &EnsembleProgram::Delay1,    &EnsembleProgram::Depth1,   &EnsembleProgram::Speed1,
    &EnsembleProgram::FeedBack1, &EnsembleProgram::Delay2,   &EnsembleProgram::Depth2,
    &EnsembleProgram::Speed2,    &EnsembleProgram::FeedBack2, &EnsembleProgram::DryMix,
    &EnsembleProgram::WetMix,    &EnsembleProgram::SerialMod, &EnsembleProgram::NegDelay,
    &EnsembleProgram::RandAmt,   &EnsembleProgram::SlowMod,
};

static_assert(std::size(kParameterFields) == kNumParameters, "one field for each row of the table");
static_assert(kParameterFields[kDelay1] == &EnsembleProgram::Delay1 &&
                  kParameterFields[kDepth1] == &EnsembleProgram::Depth1 &&
                  kParameterFields[kSpeed1] == &EnsembleProgram::Speed1 &&
                  kParameterFields[kFeedBack1] == &EnsembleProgram::FeedBack1 &&
                  kParameterFields[kDelay2] == &EnsembleProgram::Delay2 &&
                  kParameterFields[kDepth2] == &EnsembleProgram::Depth2 &&
                  kParameterFields[kSpeed2] == &EnsembleProgram::Speed2 &&
                  kParameterFields[kFeedBack2] == &EnsembleProgram::FeedBack2 &&
                  kParameterFields[kDryMix] == &EnsembleProgram::DryMix &&
                  kParameterFields[kWetMix] == &EnsembleProgram::WetMix &&
                  kParameterFields[kSerialMod] == &EnsembleProgram::SerialMod &&
                  kParameterFields[kNegDelay] == &EnsembleProgram::NegDelay &&
                  kParameterFields[kRandAmt] == &EnsembleProgram::RandAmt &&
                  kParameterFields[kSlowMod] == &EnsembleProgram::SlowMod,
              "each parameter index reaches the field of its name");

inline engine::Shared<float>& EnsembleProgram::field(std::int32_t index) {
  return this->*kParameterFields[index];
}
inline const engine::Shared<float>& EnsembleProgram::field(std::int32_t index) const {
  return this->*kParameterFields[index];
}

}  // namespace core
