#pragma once

// The datagrams of RFC 1035, as far as a query for IPv4 addresses needs them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norq {

inline constexpr uint16_t kDnsTypeA = 1;
inline constexpr size_t kMaxDnsAnswers = 20;

struct DnsAnswerRecord {
  std::string owner_name;
  uint16_t type = 0;
  std::string_view data;  ///< Within the datagram.
};

/// Nothing for a name that no query can carry: one with an empty label, a label over 63 bytes, or over 255 in all.
std::optional<std::string> EncodeDnsName(std::string_view host);

/// A recursive query for the A records of `host`; nothing when `EncodeDnsName` refuses that.
std::optional<std::string> BuildDnsQuery(uint16_t id, std::string_view host);

/// Whether `datagram` carries the id of `query`.
bool HasDnsIdOf(std::string_view query, std::string_view datagram);

/// Decodes the name at `position`, following compression pointers, and moves `position` past its bytes in place.
/// Nothing when it is malformed.
std::optional<std::string> ReadName(std::string_view datagram, size_t& position);

/// The first `kMaxDnsAnswers` records of the answer section that begins at `position`, up to a malformed one.
std::vector<DnsAnswerRecord> ReadRecvAnswer(std::string_view datagram, size_t position);

}  // namespace norq
