#include "tools/render/Snapshot.h"

#include "tools/snapshot/EditorSnapshot.h"

namespace render {

bool writeEditorSnapshot(const std::array<float, kParameterCount>& values, const std::string& path,
                         std::string& error) {
  float table[kParameterCount];
  for (int i = 0; i < kParameterCount; ++i) table[i] = values[i];
  return snapshot::writeEditorSnapshot(table, path, error);
}

}  // namespace render
