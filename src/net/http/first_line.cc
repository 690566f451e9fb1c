#include "net/http/first_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "log/log.h"
#include "net/http/text_search.h"
#include "runtime/text.h"

namespace norq::http {
namespace {

constexpr std::array<std::string_view, 9> kMethodTexts = {"UNKNOWN", "GET",    "POST",  "OPTIONS", "HEAD",
                                                          "PUT",     "DELETE", "TRACE", "CONNECT"};
constexpr std::array<std::string_view, 5> kVersionTexts = {"HTTP/0.9", "HTTP/1.0", "HTTP/1.1", "HTTP/2",
                                                           "version_unknown"};

std::vector<std::string> WordsOf(std::string_view text) {
  std::vector<std::string> words;
  split_by_delimiters(text, " ", words);
  return words;
}

}  // namespace

ProtocolVersion __GetHttpVersion(std::string_view text) {
  const auto known = std::find(kVersionTexts.begin(), kVersionTexts.end(), text);
  if (known != kVersionTexts.end()) return static_cast<ProtocolVersion>(known - kVersionTexts.begin());
  NORQ_LOG_ERROR("invalid httpversion:%_", text);
  return kUnknownVersion;
}

bool RequestLine::FromString(std::string_view line) {
  const size_t end = line.find(kCrlf);
  if (end == std::string_view::npos) return false;
  const std::vector<std::string> words = WordsOf(line.substr(0, end));
  if (words.size() < 3) {
    NORQ_ASSERT_FAILED("strVer.size() >= 3");
    NORQ_ASSERT_FAILED("false", "requestline:%_, strver:%_", line, line.substr(0, end));
    return false;
  }
  const auto known = std::find(kMethodTexts.begin() + kGet, kMethodTexts.end(), words[0]);
  if (known == kMethodTexts.end()) {
    NORQ_LOG_ERROR("invalid http method:%_", words[0]);
    return false;
  }
  method = static_cast<RequestMethod>(known - kMethodTexts.begin());
  url = words[1];
  version = __GetHttpVersion(words[2]);
  return version != kUnknownVersion;
}

std::string RequestLine::Serialize() const {
  return FormatTypeSafe("%_ %_ %_\r\n", kMethodTexts[method], url, kVersionTexts[version]);
}

bool StatusLine::FromString(std::string_view line) {
  const size_t end = line.find(kCrlf);
  if (end == std::string_view::npos) return false;
  const std::vector<std::string> words = WordsOf(line.substr(0, end));
  if (words.size() < 2) {
    NORQ_ASSERT_FAILED("strVer.size() >= 2");
    NORQ_LOG_ERROR("strVer.size() < 2, _statusline=%0", line);
    return false;
  }
  version = __GetHttpVersion(words[0]);
  if (version == kUnknownVersion) return false;
  status_code = 0;
  std::from_chars(words[1].data(), words[1].data() + words[1].size(), status_code);
  if (words.size() == 3) reason = words[2];
  return true;
}

std::string StatusLine::Serialize() const {
  return FormatTypeSafe("%_ %_ %_\r\n", kVersionTexts[version], status_code, reason);
}

}  // namespace norq::http
