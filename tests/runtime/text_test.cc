/*
 * Checks small text helpers on their edge cases: paths without a file name, runs of delimiters,
 * and bytes above 0x7F.
 */
#include "runtime/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norq {
namespace {

TEST(Text, FileNames) {
  // A backslash takes precedence: "a\b/c" is cut there and keeps its slash. With nothing after the
  // separator the whole path comes back.
  const std::pair<const char*, const char*> cases[] = {{"C:\\dir\\file.txt", "file.txt"},
                                                       {"dir/file.txt", "file.txt"},
                                                       {"dir/", "dir/"},
                                                       {"a\\b/c", "b/c"},
                                                       {nullptr, ""}};
  for (const auto& [path, name] : cases) EXPECT_EQ(path_file_name(path), name);
}

TEST(Text, SplittingYieldsNoEmptyTokens) {
  std::vector<std::string> tokens = {"kept"};
  // Tokens are appended to the caller's list, and delimiters alone add none.
  split_by_delimiters(" ;", " ;", tokens);
  EXPECT_THAT(split_by_delimiters(" GET  /a;HTTP/1.1", " ;", tokens),
              testing::ElementsAre("kept", "GET", "/a", "HTTP/1.1"));
}

TEST(Text, TrimmingAndHexIgnoreTheSignOfBytes) {
  // 0xA0 is negative where char is signed, and must not pass for a space.
  const std::pair<std::string, const char*> cases[] = {{" \ta b\r\n", "a b"}, {" \v\f", ""}, {"\xA0 ", "\xA0"}};
  for (auto [text, trimmed] : cases) EXPECT_EQ(trim_spaces(text), trimmed);
  EXPECT_EQ(bytes_to_hex_text("\x0A\xFF", 2), "0aff");
}

}  // namespace
}  // namespace norq
