#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace norq {

/// Keys and values in named sections, held in memory. It can write itself as INI text, but always starts empty.
///
/// Section names and keys consist of ASCII letters, digits and "-_. ". Any other name logs an assertion and fails the
/// operation. Not thread-safe.
class INI {
 public:
  using Section = std::map<std::string, std::string>;
  using Sections = std::map<std::string, Section>;

  /// The most that a key and its value may hold together.
  static constexpr size_t kMaxEntryLength = 4095;

  explicit INI(std::string path = {}) : path_(std::move(path)) {}

  /// False, with the selection unchanged, when there is no such section.
  bool Select(const std::string& section);
  /// Selects the section, and answers whether it had to be made.
  bool Create(const std::string& section);
  /// Empty when none is selected.
  const std::string& selected_section() const { return selected_section_; }
  void ClearSelection() { selected_section_.clear(); }

  /// For going through the sections, and erasing whole ones.
  Sections& sections() { return sections_; }
  const Sections& sections() const { return sections_; }

  /// `fallback` stands in for a value that is missing or is not of the type. A missing section is made, empty. Integers
  /// may be decimal, octal or hexadecimal, as in C; a bool is "1", "0", "true" or "false", in any case.
  int32_t GetValue(const std::string& section, const std::string& key, int32_t fallback);
  uint32_t GetValue(const std::string& section, const std::string& key, uint32_t fallback);
  int64_t GetValue(const std::string& section, const std::string& key, int64_t fallback);
  bool GetValue(const std::string& section, const std::string& key, bool fallback);

  /// Makes the section when it is missing, and leaves the selection alone.
  bool SetValue(const std::string& section, const std::string& key, std::string_view value);
  template <std::integral Integer>
  bool SetValue(const std::string& section, const std::string& key, Integer value) {
    if constexpr (std::same_as<Integer, bool>) {
      return SetValue(section, key, value ? "true" : "false");
    } else {
      return SetValue(section, key, std::to_string(value));
    }
  }

  /// Writes the sections that hold a key to `path` or, when that is empty, to the store's own. A failure is silent.
  void Save(const std::string& path = {}) const;

 private:
  /// The stored text; empty when there is none.
  std::string FindText(const std::string& section, const std::string& key);

  std::string selected_section_;
  Sections sections_;
  std::string path_;
};

/// An `INI` for records under any text: a section is named by the text's MD5 digest, and keeps the text under "name".
class SpecialINI : public INI {
 public:
  using INI::INI;

  bool Create(std::string_view text);
  bool Select(std::string_view text);
};

}  // namespace norq
