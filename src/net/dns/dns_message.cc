#include "net/dns/dns_message.h"

#include <algorithm>

namespace norq {
namespace {

using namespace std::string_view_literals;

constexpr size_t kIdSize = 2;
constexpr size_t kHeaderSize = 12;
constexpr size_t kAnswerCountOffset = 6;
/// Recursion desired; one question and no records.
constexpr std::string_view kQueryHeaderAfterId = "\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00"sv;
constexpr std::string_view kTypeAClassIn = "\x00\x01\x00\x01"sv;

/// TYPE, CLASS, TTL and RDLENGTH.
constexpr size_t kFixedPartSize = 10;
constexpr size_t kDataLengthOffset = 8;

constexpr size_t kLongestLabel = 63;
/// The dotted text of a name of 255 encoded bytes.
constexpr size_t kLongestNameText = 253;
constexpr uint8_t kPointerMark = 0xC0;
constexpr uint16_t kPointerOffsetMask = 0x3FFF;
/// No name has more labels, so a longer chain is a loop.
constexpr int kMostPointers = 128;

bool Holds(std::string_view datagram, size_t position, size_t count) {
  return position <= datagram.size() && count <= datagram.size() - position;
}

uint16_t ReadUint16(std::string_view datagram, size_t position) {
  return static_cast<uint16_t>(static_cast<uint8_t>(datagram[position]) << 8 |
                               static_cast<uint8_t>(datagram[position + 1]));
}

}  // namespace

std::optional<std::string> EncodeDnsName(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.size() > kLongestNameText) return std::nullopt;
  std::string name;
  for (size_t start = 0; start <= host.size();) {
    const std::string_view label = host.substr(start, host.find('.', start) - start);
    if (label.empty() || label.size() > kLongestLabel) return std::nullopt;
    name += static_cast<char>(label.size());
    name += label;
    start += label.size() + 1;
  }
  return name + '\0';
}

std::optional<std::string> BuildDnsQuery(uint16_t id, std::string_view host) {
  const std::optional<std::string> name = EncodeDnsName(host);
  if (!name) return std::nullopt;
  // The server only echoes the id; it goes out low byte first.
  std::string query{static_cast<char>(id), static_cast<char>(id >> 8)};
  query.append(kQueryHeaderAfterId).append(*name).append(kTypeAClassIn);
  return query;
}

bool HasDnsIdOf(std::string_view query, std::string_view datagram) {
  return datagram.starts_with(query.substr(0, kIdSize));
}

std::optional<std::string> ReadName(std::string_view datagram, size_t& position) {
  std::string name;
  int pointers = 0;
  for (size_t at = position; Holds(datagram, at, 1) && name.size() <= kLongestNameText;) {
    const auto length = static_cast<uint8_t>(datagram[at]);
    if (length == 0) {
      if (pointers == 0) position = at + 1;
      return name;
    }
    if (length >= kPointerMark) {
      if (!Holds(datagram, at, 2) || ++pointers > kMostPointers) break;
      if (pointers == 1) position = at + 2;
      at = ReadUint16(datagram, at) & kPointerOffsetMask;
    } else {
      if (length > kLongestLabel || !Holds(datagram, at + 1, length)) break;
      if (!name.empty()) name += '.';
      name += datagram.substr(at + 1, length);
      at += 1 + length;
    }
  }
  return std::nullopt;
}

std::vector<DnsAnswerRecord> ReadRecvAnswer(std::string_view datagram, size_t position) {
  std::vector<DnsAnswerRecord> records;
  if (datagram.size() < kHeaderSize) return records;
  const size_t count = std::min<size_t>(ReadUint16(datagram, kAnswerCountOffset), kMaxDnsAnswers);
  while (records.size() < count) {
    std::optional<std::string> owner = ReadName(datagram, position);
    if (!owner || !Holds(datagram, position, kFixedPartSize)) break;
    const uint16_t type = ReadUint16(datagram, position);
    const size_t data_length = ReadUint16(datagram, position + kDataLengthOffset);
    position += kFixedPartSize;
    if (!Holds(datagram, position, data_length)) break;
    records.push_back({std::move(*owner), type, datagram.substr(position, data_length)});
    position += data_length;
  }
  return records;
}

}  // namespace norq
