#include "base/request_head.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>

#include "log/log_sink.h"
#include "runtime/digest.h"
#include "runtime/no_destructor.h"

namespace norq::base {

const std::string& platform() {
  static const NoDestructor<std::string> name("linux");
  return *name;
}

void fillRequestHead(uint32_t appId, vantry::protocol::base::ApRequestBase& head) {
  static constinit std::atomic<uint32_t> nextSequence{1};
  const UnixTime now = get_unix_time_of_day();
  head.appId = appId;
  head.seq = std::to_string(nextSequence++);
  head.timestamp = static_cast<uint64_t>(now.seconds * 1000 + now.microseconds / 1000);
}

uint32_t taskIdOf(std::string_view sequence) {
  sequence.remove_prefix(std::min(sequence.find_first_not_of(" \t\n\v\f\r"), sequence.size()));
  if (sequence.starts_with('+')) sequence.remove_prefix(1);
  uint32_t id = 0;
  const auto parsed = std::from_chars(sequence.data(), sequence.data() + sequence.size(), id);
  return parsed.ec == std::errc::result_out_of_range ? std::numeric_limits<uint32_t>::max() : id;
}

std::string sha256Hex(const char* data, size_t length) {
  std::string text = Sha256Hex({data, length});
  for (char& digit : text) {
    if (digit >= 'a') digit = static_cast<char>(digit - 'a' + 'A');
  }
  return text;
}

}  // namespace norq::base
