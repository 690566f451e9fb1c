#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include <norq/signalling.h>

#include "signalling/lbs_addresses.h"
#include "support/loopback.h"
#include "support/manual_clock.h"
#include "support/packet_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace norq::test {

/// What the tests of the signalling client share. The test's thread is the main thread. The clock stands still, so that
/// nothing times out on a slow machine, and the built-in LBS address is one of this test's own.
class ClientFixture : public testing::Test {
 protected:
  ClientFixture() { signalling::builtInLbsAddresses() = {built_in_ip_}; }
  ~ClientFixture() override { RunPending(); }

  /// Runs the main thread's work until `done`. False when the patience runs out.
  [[nodiscard]] static bool RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      base::runMainThreadTasks(std::chrono::milliseconds(1));
    }
    return true;
  }

  /// Runs the main thread's work until there is none.
  static void RunPending() {
    while (base::runMainThreadTasks({}) != 0) continue;
  }

  ManualClock clock_;
  TempDir directory_;
  const std::string built_in_ip_ = UniqueLoopbackIp();
  signalling::Configure configure_ = {.logDir = directory_ / "log",
                                      .cacheDir = directory_.path(),
                                      .appId = static_cast<int32_t>(Credentials().app_id),
                                      .appKey = Credentials().app_key,
                                      .platformTag = "tag",
                                      .loginText1 = "one",
                                      .loginText2 = "two",
                                      .signSecret = Credentials().secret};
};

/// "type/code", as the tests' expectations write a result.
inline std::string Brief(const base::Result& result) {
  return std::to_string(result.type) + "/" + std::to_string(result.code);
}

}  // namespace norq::test
