/*
 * Runs the tests inside one temporary root and one installed environment, and resets the world
 * before each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

class WorldResetter : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    norq::test::TestEnvironment::Change([](auto& world) { world = {}; });
    norq::test::EchoLogIfAsked();
  }
};

}  // namespace

int main(int argc, char** argv) {
  const norq::test::TempRoot temp_root;
  testing::InitGoogleMock(&argc, argv);
  norq::test::TestEnvironment::Get();
  // googletest takes ownership of the listener. It is called before the fixture is constructed, so
  // a constructor's changes survive.
  testing::UnitTest::GetInstance()->listeners().Append(new WorldResetter);
  return RUN_ALL_TESTS();
}
