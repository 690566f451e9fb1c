/*
 * Checks how the INI store converts text to typed values, which names and entry sizes it accepts,
 * and what it writes to disk. Values go in through SetValue and stay in memory until Save. The
 * last test covers the variant that files each section under the MD5 of its name, so that names
 * may hold characters that a plain section refuses.
 */
#include "runtime/ini.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace norq::test {
namespace {

TEST(Ini, ReadsATextAsEachTypeOrFallsBack) {
  // The fallback for the numeric reads; no text in the table stands for 7, so a 7 means that the
  // text was not usable as that type.
  constexpr int kNone = 7;
  const struct {
    const char* text;
    int32_t as_int32;
    uint32_t as_uint32;
    int64_t as_int64;
    std::optional<bool> as_bool;
  } kCases[] = {
      {"0x1F", 31, 31, 31, {}},
      {"010", 8, 8, 8, {}},
      {" 1.5", 1, 1, 1, true},
      {"0", 0, 0, 0, false},
      {"-2147483648", INT32_MIN, kNone, INT32_MIN, {}},
      {"3000000000", kNone, 3000000000, 3000000000, {}},
      {"4294967296", kNone, kNone, 4294967296, {}},
      {" TRUE;", kNone, kNone, kNone, true},
      {"?False true", kNone, kNone, kNone, false},
      {"yes", kNone, kNone, kNone, {}},
      {"", kNone, kNone, kNone, {}},
  };
  INI ini;
  // Numbers out of a type's range give the fallback instead of wrapping: 3000000000 fits uint32_t
  // and int64_t but yields 7 as int32_t. " 1.5" reads as 1 up to the point and also counts as
  // true.
  for (const auto& [text, as_int32, as_uint32, as_int64, as_bool] : kCases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(ini.SetValue("net 1", "key", text));
    EXPECT_EQ(ini.GetValue("net 1", "key", int32_t{kNone}), as_int32);
    EXPECT_EQ(ini.GetValue("net 1", "key", uint32_t{kNone}), as_uint32);
    EXPECT_EQ(ini.GetValue("net 1", "key", int64_t{kNone}), as_int64);
    // Trying both fallbacks tells a text that really reads as false from one that merely returns
    // the default.
    for (const bool fallback : {false, true})
      EXPECT_EQ(ini.GetValue("net 1", "key", fallback), as_bool.value_or(fallback));
  }
  EXPECT_EQ(ini.GetValue("net 1", "missing", kNone), kNone);
}

TEST(Ini, RefusesBadNamesAndLongEntries) {
  const LogCapture log;
  INI ini;
  EXPECT_FALSE(ini.SetValue("a/b", "key", 1));
  EXPECT_FALSE(ini.SetValue("section", "", 1));
  // Reading with a bad name is logged too, and still returns the caller's default.
  EXPECT_EQ(ini.GetValue("section", "a=b", 7), 7);
  EXPECT_FALSE(ini.Create("\xC3\xA9"));
  EXPECT_FALSE(ini.Select("[a]"));
  // The limit covers key and value together: 10 + 4086 = 4096 is refused, while 4095 passes below.
  EXPECT_FALSE(ini.SetValue("section", "0123456789", std::string(4086, 'x')));
  EXPECT_TRUE(ini.sections().empty());
  EXPECT_TRUE(ini.SetValue("Az-09_. ", "0123456789", std::string(4085, 'x')));
  EXPECT_THAT(log.Fatals(),
              testing::ElementsAre("[ASSERT(false)]---a/b---", "[ASSERT(false)]------", "[ASSERT(false)]---a=b---",
                                   "[ASSERT(false)]---\xC3\xA9---", "[ASSERT(false)]---[a]---", "[ASSERT(false)]4096"));
}

TEST(Ini, SavesTheSectionsThatHoldKeysInOrder) {
  const TempDir dir;
  INI ini(dir / "own.ini");
  ini.Create("empty");
  ini.SetValue("z", "on", true);
  ini.SetValue("m", "b", int64_t{-5'000'000'000});
  ini.SetValue("m", "B", "text");
  // Writing to other sections by name has not moved the selection that Create made.
  EXPECT_EQ(ini.selected_section(), "empty");

  // The directory does not exist, so this fails, and it must not fall back to the store's own
  // path.
  ini.Save(dir / "missing/other.ini");
  EXPECT_FALSE(platform::ReadFile(dir / "own.ini"));
  ini.Save();
  // "empty" is left out as it has no keys. Order is by byte value, so "B" comes before "b",
  // whatever the order of insertion.
  EXPECT_EQ(platform::ReadFile(dir / "own.ini"), "[m]\nB=text\nb=-5000000000\n[z]\non=true\n");
}

TEST(Ini, SpecialSectionsAreNamedByTheirDigest) {
  const std::string digest = "900150983cd24fb0d6963f7d28e17f72";
  SpecialINI ini;
  EXPECT_FALSE(ini.Select("abc"));
  EXPECT_TRUE(ini.Create("abc"));
  EXPECT_EQ(ini.sections(), (INI::Sections{{digest, {{"name", "abc"}}}}));

  // The slash is allowed because the digest, not the text, becomes the section's name.
  EXPECT_TRUE(ini.Create("any/text"));
  EXPECT_FALSE(ini.Create("abc"));
  EXPECT_FALSE(ini.Select("unknown"));
  // Neither the refused Create nor the unknown Select leaves another section selected: it is that
  // of "abc".
  EXPECT_EQ(ini.selected_section(), digest);
  EXPECT_TRUE(ini.Select("any/text"));
  EXPECT_NE(ini.selected_section(), digest);
}

}  // namespace
}  // namespace norq::test
