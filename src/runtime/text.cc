#include "runtime/text.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "log/source_site.h"

namespace norq {

std::string path_file_name(const char* path) { return std::string(log_base_name(path != nullptr ? path : "")); }

std::string bytes_to_hex_text(const void* bytes, size_t count) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(2 * count);
  for (const uint8_t byte : std::span(static_cast<const uint8_t*>(bytes), count)) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

bool TextTokenizer::Next() {
  const size_t start = std::min(text_.find_first_not_of(delimiters_, position_), text_.size());
  position_ = std::min(text_.find_first_of(delimiters_, start), text_.size());
  if (start == position_) return false;
  token_.assign(text_, start, position_ - start);
  return true;
}

std::vector<std::string>& split_by_delimiters(std::string_view text, std::string_view delimiters,
                                              std::vector<std::string>& tokens) {
  for (TextTokenizer tokenizer(text, delimiters); tokenizer.Next();) tokens.push_back(tokenizer.Token());
  return tokens;
}

std::string& trim_spaces(std::string& text) {
  constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
  text.erase(0, text.find_first_not_of(kWhiteSpace));
  text.erase(text.find_last_not_of(kWhiteSpace) + 1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

}  // namespace norq
