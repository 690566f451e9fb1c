#pragma once

// Text helpers. None of them depends on the host's locale.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace norq {

/// The file-name part of `path`; "" for a null one.
std::string path_file_name(const char* path);

/// Two lower-case digits for each byte.
std::string bytes_to_hex_text(const void* bytes, size_t count);

/// Yields the non-empty runs between delimiters.
class TextTokenizer {
 public:
  TextTokenizer(std::string_view text, std::string_view delimiters) : text_(text), delimiters_(delimiters) {}

  bool Next();
  const std::string& Token() const { return token_; }

 private:
  size_t position_ = 0;
  std::string text_;
  std::string token_;
  std::string delimiters_;
};

/// Appends every token of `text` to `tokens`, and returns them.
std::vector<std::string>& split_by_delimiters(std::string_view text, std::string_view delimiters,
                                              std::vector<std::string>& tokens);

inline bool has_prefix(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

/// Removes ASCII white space from both ends, in place.
std::string& trim_spaces(std::string& text);

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace norq
