#include "net/http/header_table.h"

#include <algorithm>
#include <charconv>

#include "net/http/text_search.h"
#include "net/socket/socket_helpers.h"
#include "runtime/text.h"

namespace norq::http {

bool HeaderTable::LessIgnoringCase::operator()(std::string_view left, std::string_view right) const {
  return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return static_cast<unsigned char>(ascii_lower(a)) < static_cast<unsigned char>(ascii_lower(b));
  });
}

void HeaderTable::Insert(std::string_view name, std::string_view value) { fields_.emplace(name, value); }

void HeaderTable::InsertBlock(std::string_view block) {
  for (size_t end = 0; (end = block.find(kCrlf)) != block.npos; block.remove_prefix(end + kCrlf.size())) {
    const std::string_view line = block.substr(0, end);
    const size_t colon = line.find(':');
    if (line.find_first_not_of(':') == line.npos || colon == line.size() - 1) continue;
    std::string name(line.substr(0, colon));
    std::string value(colon == line.npos ? line : line.substr(colon + 1));
    Insert(trim_spaces(name), trim_spaces(value));
  }
}

const char* HeaderTable::Field(std::string_view name) const {
  const auto field = fields_.find(name);
  return field != fields_.end() ? field->second.c_str() : nullptr;
}

int HeaderTable::ParsedContentLength() const {
  const char* const value = Field(kContentLength);
  return value != nullptr ? ParseLength(value, 10) : 0;
}

bool HeaderTable::IsConnectionClose() const { return HasValue(kConnection, kClose); }

bool HeaderTable::IsChunked() const { return HasValue(kTransferEncoding, kChunked); }

bool HeaderTable::HasValue(std::string_view name, std::string_view value) const {
  const char* const present = Field(name);
  return present != nullptr && equals_ignoring_case(present, value);
}

std::string HeaderTable::Serialize() const {
  std::string block;
  for (const auto& [name, value] : fields_) block.append(name).append(": ").append(value).append(kCrlf);
  return block;
}

int ParseLength(std::string_view digits, int base) {
  const char* const end = digits.data() + digits.size();
  int length = 0;
  const auto [stop, error] = std::from_chars(digits.data(), end, length, base);
  return error == std::errc() && stop == end && !digits.starts_with('-') ? length : -1;
}

std::string HostText(const std::string& ip) { return ip.find(':') == std::string::npos ? ip : '[' + ip + ']'; }

std::string BasicCredentials(std::string_view user, std::string_view password) {
  return "Basic " + base64_encode_text(std::string(user).append(":").append(password));
}

}  // namespace norq::http
