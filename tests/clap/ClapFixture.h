// What the CLAP tests share: the built module opened through clap_entry, one
// test host, and instances made through the factory.
#pragma once

#include "tests/clap/ClapTestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace claptest {

class ClapFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    module = ClapModule::open(QE_CLAP_PATH, error);
    ASSERT_TRUE(module) << error;
  }
  void TearDown() override {
    instances.clear();  // the plug-ins go before their module
    module.reset();
  }

  Instance& make() {
    std::string error;
    auto instance = Instance::create(*module, host, error);
    if (!instance) {
      ADD_FAILURE() << error;
      throw std::runtime_error(error);
    }
    instances.push_back(std::move(instance));
    return *instances.back();
  }

  TestHost host;
  std::unique_ptr<ClapModule> module;
  std::vector<std::unique_ptr<Instance>> instances;
};

}  // namespace claptest
