#include "net/http/text_search.h"

#include <algorithm>
#include <cstring>

#include "log/log.h"

namespace norq::http {

const char* string_strnstr(const char* text, const char* pattern, size_t length) {
  if (text == nullptr || pattern == nullptr) {
    NORQ_ASSERT_FAILED("src != NULL && sfind != NULL");
    return nullptr;
  }
  const std::string_view wanted = pattern;
  if (wanted.empty()) return text;
  for (size_t i = 0; i + wanted.size() <= length && text[i] != '\0'; ++i) {
    if (std::equal(wanted.begin(), wanted.end(), text + i)) return text + i;
  }
  return nullptr;
}

size_t ResumedSearch::Find(std::string_view text, const char* pattern) {
  if (text.empty()) return std::string_view::npos;
  const std::string_view fresh = text.substr(resume_at_);
  if (const char* match = string_strnstr(fresh.data(), pattern, fresh.size())) {
    resume_at_ = 0;
    return static_cast<size_t>(match - text.data());
  }
  // The last bytes may be the start of a match, and no later search may pass a zero byte.
  const size_t settled = fresh.size() - std::min(fresh.size(), std::strlen(pattern) - 1);
  resume_at_ += std::min(settled, fresh.find('\0'));
  return std::string_view::npos;
}

}  // namespace norq::http
