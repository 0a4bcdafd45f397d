// Text helpers of the effect base. Locale-independent: a host that calls
// setlocale does not change what they write.
#pragma once

#include "vst2/aeffect.h"

namespace vst2 {

// An integer as the host shows it: right-aligned in a field of 7 ("%7d"),
// cut after 8 characters; 100000000 and above give " Huge!  ".
void long2string(VstInt32 value, char* text);

}  // namespace vst2
