// The build's LV2 bundle, loaded with lilv into a world of its own.
#pragma once

#include <lilv/lilv.h>

#include <string>

namespace lv2test {

// Loads a single bundle into a private lilv world and looks this URI up there, so installed
// plug-ins play no part.
inline constexpr const char* kUri = "urn:quorvane:ensemble";

class Bundle {
 public:
  Bundle() : world_(lilv_world_new()) {
    // lilv expects a bundle URI to end in a slash.
    std::string uri = std::string("file://") + QE_LV2_BUNDLE + "/";
    LilvNode* bundle = lilv_new_uri(world_, uri.c_str());
    lilv_world_load_bundle(world_, bundle);
    lilv_node_free(bundle);
    LilvNode* pluginUri = lilv_new_uri(world_, kUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri);
    lilv_node_free(pluginUri);
  }
  ~Bundle() { lilv_world_free(world_); }
  Bundle(const Bundle&) = delete;
  Bundle& operator=(const Bundle&) = delete;

  LilvWorld* world() const { return world_; }
  // Null when the bundle did not load or does not describe kUri; owned by the world.
  const LilvPlugin* plugin() const { return plugin_; }
  // The caller frees the node, while this Bundle still lives.
  LilvNode* uri(const char* text) const { return lilv_new_uri(world_, text); }

 private:
  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
};

}  // namespace lv2test
