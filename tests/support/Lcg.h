// A small deterministic generator for the test hosts' signals, values and choices:
// the same numbers on every machine and every run.
#pragma once

#include <cstdint>

namespace qe::test {

class Lcg {
 public:
  // Starts from `state` as it is.
  explicit Lcg(std::uint64_t state) : state_(state) {}
  // For seeds close together (a block's or a lane's number), whose plain states
  // would start alike: the seed spread over the whole state first.
  static Lcg spread(std::uint64_t seed) { return Lcg(seed * 0x9E3779B97F4A7C15ULL + 1); }

  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  // Uniform in [0, 1].
  float unit() { return static_cast<float>(next() & 0xFFFFFF) / static_cast<float>(0xFFFFFF); }

 private:
  std::uint64_t state_;
};

}  // namespace qe::test
