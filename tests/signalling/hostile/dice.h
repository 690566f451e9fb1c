#pragma once

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace norq::test {

/// The chance in a random test. It prints its seed; NORQ_TEST_SEED in the environment repeats the throws, though not
/// the timing of the threads. One thread at a time.
class Dice {
 public:
  Dice() {
    const char* const given = std::getenv("NORQ_TEST_SEED");
    const unsigned long seed = given != nullptr ? std::stoul(given) : std::random_device()();
    std::cout << "NORQ_TEST_SEED=" << seed << std::endl;
    engine_.seed(seed);
  }

  size_t Below(size_t bound) { return engine_() % bound; }
  bool OneIn(size_t count) { return Below(count) == 0; }

  /// Below 2 to the power of `bits`, with every magnitude equally likely.
  size_t OfAnySize(size_t bits) { return Below(size_t{1} << Below(bits + 1)); }

  std::string Garbage(size_t length) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(engine_());
    return bytes;
  }

 private:
  std::mt19937_64 engine_;
};

}  // namespace norq::test
