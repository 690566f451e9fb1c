#pragma once

#include <cstddef>
#include <string_view>

namespace norq::http {

inline constexpr std::string_view kCrlf = "\r\n";

/// The first match of `pattern` in the first `length` bytes of `text`, or null. A zero byte ends the search.
const char* string_strnstr(const char* text, const char* pattern, size_t length);

/// Searches a text that grows between calls without going over its bytes again, so that a peer which trickles a long
/// head costs no more than one which sends it whole.
class ResumedSearch {
 public:
  /// The offset of the first match, as `string_strnstr` finds it, or npos. After a miss the next call must pass the
  /// same pattern and the same text, perhaps longer; after a match the search starts afresh.
  size_t Find(std::string_view text, const char* pattern);

 private:
  size_t resume_at_ = 0;
};

}  // namespace norq::http
