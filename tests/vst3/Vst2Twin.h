// The VST 2 module, loaded through its entry point, as the reference the VST 3
// bundle's output and texts are compared with.
#pragma once

#include "host/PluginHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qe::vst3test {

class Vst2Twin {
 public:
  Vst2Twin() {
    std::string error;
    module_ = host::Module::open(QE_MODULE_PATH, error);
    EXPECT_TRUE(module_) << error;
    if (module_) plugin_ = host::Plugin::create(*module_, error);
    EXPECT_TRUE(plugin_) << error;
  }
  host::Plugin& plugin() { return *plugin_; }

 private:
  std::unique_ptr<host::Module> module_;
  std::unique_ptr<host::Plugin> plugin_;
};

}  // namespace qe::vst3test
