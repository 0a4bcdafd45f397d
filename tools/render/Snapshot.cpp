#include "tools/render/Snapshot.h"

#include "core/EditorSnapshot.h"

namespace render {

bool writeEditorSnapshot(const std::array<float, kParameterCount>& values, const std::string& path,
                         std::string& error) {
  float table[kParameterCount];
  for (int i = 0; i < kParameterCount; ++i) table[i] = values[i];
  return core::writeEditorSnapshot(table, path, error);
}

}  // namespace render
