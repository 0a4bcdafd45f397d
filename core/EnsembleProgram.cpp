/*
 * Starts a program from the table's defaults; field() maps parameter order to member order.
 */
#include "core/EnsembleProgram.h"

#include <cstring>

namespace core {

EnsembleProgram::EnsembleProgram() : name{} {
  for (std::int32_t index = 0; index < kNumParameters; ++index)
    field(index).set(kParameters[index].defaultValue);
  std::strcpy(name, "Quorvane Ensemble");
}

}  // namespace core
