/*
 * Keeps text values in nested maps, checks names on the way in, and converts values to numbers or
 * bools only when they are read. The typed getters share `FindText`, which returns empty text for
 * a bad name or missing key; the parsers find no value in that, so the fallback applies. Selection
 * only remembers a section name, and the getters and setters take their section explicitly.
 */
#include "runtime/ini.h"

#include <algorithm>
#include <cinttypes>
#include <optional>

#include "log/log.h"
#include "platform/file.h"
#include "runtime/digest.h"
#include "runtime/text.h"

namespace norq {
namespace {

// Brackets, "=" and line breaks are left out, so a name cannot break up the lines that `Save`
// writes.
bool IsNameCharacter(char c) {
  const char letter = ascii_lower(c);
  return (letter >= 'a' && letter <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ' ';
}

bool VerifyName(const std::string& name) {
  if (!name.empty() && std::all_of(name.begin(), name.end(), IsNameCharacter)) return true;
  NORQ_ASSERT_FAILED("false", "---%_---", name);
  return false;
}

template <class Integer>
std::optional<Integer> ParseInteger(const std::string& text) {
  // Lets the prefix choose the base: "0x1F" reads as 31, and "010" as 8.
  constexpr int kBaseFromPrefix = 0;
  char* end = nullptr;
  const auto value = [&] {
    if constexpr (std::signed_integral<Integer>) {
      return std::strtoimax(text.c_str(), &end, kBaseFromPrefix);
    } else {
      return std::strtoumax(text.c_str(), &end, kBaseFromPrefix);
    }
  }();
  // `end` stays at the start when there are no digits. "3000000000" is refused for `int32_t` but
  // fits `uint32_t`.
  if (end == text.c_str() || !std::in_range<Integer>(value)) return std::nullopt;
  return static_cast<Integer>(value);
}

std::optional<bool> ParseBool(const std::string& text) {
  TextTokenizer words(text, " \t\n\r;:,.?");
  if (!words.Next()) return std::nullopt;
  if (words.Token() == "1" || equals_ignoring_case(words.Token(), "true")) return true;
  if (words.Token() == "0" || equals_ignoring_case(words.Token(), "false")) return false;
  return std::nullopt;
}

}  // namespace

bool INI::Select(const std::string& section) {
  if (!VerifyName(section) || !sections_.contains(section)) return false;
  selected_section_ = section;
  return true;
}

bool INI::Create(const std::string& section) {
  if (!VerifyName(section)) return false;
  selected_section_ = section;
  // An existing section keeps its keys, and the answer is then false, though the section is now
  // selected.
  return sections_.try_emplace(section).second;
}

int32_t INI::GetValue(const std::string& section, const std::string& key, int32_t fallback) {
  return ParseInteger<int32_t>(FindText(section, key)).value_or(fallback);
}

uint32_t INI::GetValue(const std::string& section, const std::string& key, uint32_t fallback) {
  return ParseInteger<uint32_t>(FindText(section, key)).value_or(fallback);
}

int64_t INI::GetValue(const std::string& section, const std::string& key, int64_t fallback) {
  return ParseInteger<int64_t>(FindText(section, key)).value_or(fallback);
}

bool INI::GetValue(const std::string& section, const std::string& key, bool fallback) {
  return ParseBool(FindText(section, key)).value_or(fallback);
}

bool INI::SetValue(const std::string& section, const std::string& key, std::string_view value) {
  if (!VerifyName(section) || !VerifyName(key)) return false;
  // Checked before the maps are touched, so a refused entry leaves no new section behind. A key of
  // 5 characters leaves 4090 for the value.
  if (const size_t length = key.size() + value.size(); length > kMaxEntryLength) {
    NORQ_ASSERT_FAILED("false", "%_", length);
    return false;
  }
  sections_[section][key] = value;
  return true;
}

void INI::Save(const std::string& path) const {
  const platform::UniqueFile file = platform::utf8_fopen(path.empty() ? path_ : path, "wb");
  if (!file) return;

  std::string text;
  for (const auto& [name, section] : sections_) {
    // Reading a value can create an empty section, and skipping those keeps mere lookups out of
    // the file.
    if (!section.empty()) text += FormatTypeSafe("[%_]\n", name);
    for (const auto& [key, value] : section) text += FormatTypeSafe("%_=%_\n", key, value);
  }
  platform::WriteAll(*file, text);
}

std::string INI::FindText(const std::string& section, const std::string& key) {
  if (!VerifyName(section) || !VerifyName(key)) return {};
  const Section& values = sections_[section];
  const auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

bool SpecialINI::Create(std::string_view text) {
  // The digest is plain hexadecimal, so it passes the name check whatever the text holds. For a
  // known text this returns false and leaves the stored "name" as it is.
  if (!INI::Create(Md5Hex(text))) return false;
  SetValue(selected_section(), "name", text);
  return true;
}

bool SpecialINI::Select(std::string_view text) { return INI::Select(Md5Hex(text)); }

}  // namespace norq
