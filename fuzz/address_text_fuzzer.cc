#include <arpa/inet.h>

#include <cstdlib>

#include "net/socket/ip_text.h"
#include "net/socket/socket_address.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

/// What is read is written as a text that reads back the same.
template <class Bytes>
void CheckRoundTrip(std::string_view text) {
  Bytes address{};
  Bytes again{};
  if (!norq::socket_inet_pton(text, address)) return;
  Require(norq::socket_inet_pton(norq::socket_inet_ntop(address), again) && again == address);
}

/// Without dotted text, in which the two differ on purpose, IPv6 is read exactly as the C library reads it.
void CheckAgainstTheSystem(const std::string& text) {
  if (text.find_first_of(std::string_view(".\0", 2)) != std::string::npos) return;
  norq::platform::Ipv6Bytes ours{};
  norq::platform::Ipv6Bytes theirs{};
  Require(norq::socket_inet_pton(text, ours) == (inet_pton(AF_INET6, text.c_str(), theirs.data()) == 1));
  Require(ours == theirs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip<norq::platform::Ipv4Bytes>(text);
  CheckRoundTrip<norq::platform::Ipv6Bytes>(text);
  CheckAgainstTheSystem(std::string(text));
  for (const norq::socket_address& address : {norq::socket_address(text), norq::socket_address(text, 80)}) {
    Require(address.is_valid() != address.url_text().empty());
    Require(address.raw_ip().ends_with(address.ip()));
  }
  return 0;
}
