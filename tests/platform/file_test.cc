#include "platform/file.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace norq::platform {
namespace {

TEST(File, ReadsBackWhatReplacedIt) {
  const test::TempDir dir;
  for (const std::string& content : {std::string(100'000, '\0'), std::string(16384, 'x'), std::string()}) {
    ASSERT_TRUE(ReplaceFile(dir / "file", content));
    EXPECT_EQ(ReadFile(dir / "file"), content);
  }
}

TEST(File, FailuresAreReportedAndLeaveNothingBehind) {
  const test::TempDir dir;
  std::filesystem::create_directory(dir / "folder");
  EXPECT_EQ(ReadFile(dir / "missing"), std::nullopt);
  EXPECT_EQ(ReadFile(dir / "folder"), std::nullopt);
  EXPECT_FALSE(ReplaceFile(dir / "missing/file", "x"));
  EXPECT_FALSE(ReplaceFile(dir / "folder", "x"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace norq::platform
