#include "core/EnsembleProgram.h"

#include <cstring>

namespace core {

EnsembleProgram::EnsembleProgram()
    : Delay1(0.25f),
      Depth1(0.75f),
      Speed1(0.2f),
      FeedBack1(0.15f),
      Delay2(0.15f),
      Depth2(0.55f),
      Speed2(0.3f),
      FeedBack2(0.25f),
      RandAmt(0.0f),
      DryMix(0.5f),
      WetMix(0.5f),
      SerialMod(1.0f),
      SlowMod(1.0f),
      NegDelay(0.0f),
      name{} {
  std::strcpy(name, "Quorvane Ensemble");
}

}  // namespace core
