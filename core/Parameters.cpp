#include "core/Parameters.h"

#include "core/EnsembleProgram.h"

#include <charconv>

namespace core {

const ParameterInfo kParameterTable[kNumParameters] = {
    {"Delay1", " Delay1  ", " ms", DisplayRule::milliseconds},
    {"Depth1", " Depth1  ", " ms", DisplayRule::milliseconds},
    {"Speed1", " Speed1  ", " ", DisplayRule::percent},
    {"FeedBack1", "FeedBack1", " %", DisplayRule::bipolarPercent},
    {"Delay2", " Delay2  ", " ms", DisplayRule::milliseconds},
    {"Depth2", " Depth2  ", " ms", DisplayRule::milliseconds},
    {"Speed2", " Speed2  ", " ", DisplayRule::percent},
    {"FeedBack2", "FeedBack2", " %", DisplayRule::bipolarPercent},
    {"DryMix", " Dry Mix ", " %", DisplayRule::percent},
    {"WetMix", " Wet Mix ", " %", DisplayRule::percent},
    {"SerialMod", "SerialMod", " ", DisplayRule::serialSwitch},
    {"NegDelay", "Neg.Delay", " ", DisplayRule::zeroSwitch},
    {"RandAmt", "Rand. Amt", " %", DisplayRule::percent},
    {"SlowMod", " SlowMod ", " ", DisplayRule::slowSwitch},
};

void float2fixed2(float value, char* text) {
  // to_chars rounds the binary value exactly as printf's "%.2f" does, and
  // never consults the locale. 40 characters hold any float this way.
  char digits[64];
  const auto result = std::to_chars(digits, digits + sizeof(digits) - 1,
                                    static_cast<double>(value), std::chars_format::fixed, 2);
  *result.ptr = 0;
  for (char* c = digits;; ++c) {
    *text++ = *c;
    if (*c == 0) break;
  }
}

}  // namespace core
