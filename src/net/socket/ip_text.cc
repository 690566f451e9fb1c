#include "net/socket/ip_text.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>

#include "runtime/text.h"

namespace norq {
namespace {

using platform::Ipv4Bytes;
using platform::Ipv6Bytes;
using Groups = std::array<uint16_t, 8>;

constexpr std::string_view kGap = "::";
constexpr std::string_view kMappedGroup = "ffff:";
constexpr size_t kLongestGroup = 4;
constexpr size_t kGroupsBeforeIpv4 = 6;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;

template <class Number>
std::string Join(std::span<const Number> numbers, char separator, int base) {
  std::string text;
  for (const Number number : numbers) {
    if (!text.empty()) text += separator;
    std::array<char, kLongestGroup> digits;
    text.append(digits.data(), std::to_chars(digits.data(), digits.data() + digits.size(), number, base).ptr);
  }
  return text;
}

/// Reads the numbers of `text` to the front of `numbers` and returns their count, or nothing when one is malformed or
/// they do not fit.
template <class Number>
std::optional<size_t> Split(std::string_view text, char separator, int base, size_t most_digits,
                            std::span<Number> numbers) {
  if (text.empty()) return 0;
  for (size_t count = 0; count < numbers.size(); ++count) {
    const std::string_view digits = text.substr(0, text.find(separator));
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), numbers[count], base);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.size() > most_digits) break;
    if (digits.size() == text.size()) return count + 1;
    text.remove_prefix(digits.size() + 1);
  }
  return std::nullopt;
}

std::optional<size_t> SplitGroups(std::string_view text, std::span<uint16_t> groups) {
  return Split(text, ':', kHexadecimal, kLongestGroup, groups);
}

std::optional<Groups> ReadGroups(std::string_view text) {
  Groups groups{};
  const size_t gap = text.find(kGap);
  if (gap == std::string_view::npos) {
    return SplitGroups(text, groups) == groups.size() ? std::optional(groups) : std::nullopt;
  }
  Groups tail{};
  const auto head_count = SplitGroups(text.substr(0, gap), groups);
  const auto tail_count = SplitGroups(text.substr(gap + kGap.size()), tail);
  if (!head_count || !tail_count || *head_count + *tail_count >= groups.size()) return std::nullopt;
  std::copy_n(tail.begin(), *tail_count, groups.end() - *tail_count);
  return groups;
}

bool ReadDottedIpv6(std::string_view after_gap, Ipv6Bytes& address) {
  const bool mapped = equals_ignoring_case(after_gap.substr(0, kMappedGroup.size()), kMappedGroup);
  Ipv4Bytes embedded;
  if (!socket_inet_pton(after_gap.substr(mapped ? kMappedGroup.size() : 0), embedded)) return false;
  address = EmbedIpv4(mapped ? kIpv4MappedPrefix : Ipv6Prefix96{}, embedded);
  return true;
}

struct ZeroRun {
  size_t start = 0;
  size_t length = 0;
};

/// The first of the longest.
ZeroRun LongestZeroRun(const Groups& groups) {
  ZeroRun longest;
  ZeroRun current;
  for (size_t i = 0; i < groups.size(); ++i) {
    current = groups[i] == 0 ? ZeroRun{current.start, current.length + 1} : ZeroRun{i + 1, 0};
    if (current.length > longest.length) longest = current;
  }
  return longest;
}

}  // namespace

std::string socket_inet_ntop(const Ipv4Bytes& address) { return Join<uint8_t>(address, '.', kDecimal); }

std::string socket_inet_ntop(const Ipv6Bytes& address) {
  Groups groups;
  for (size_t i = 0; i < groups.size(); ++i) {
    groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  }
  const ZeroRun run = LongestZeroRun(groups);
  if (run.start == 0 && run.length == kGroupsBeforeIpv4) return "::" + socket_inet_ntop(EmbeddedIpv4(address));
  if (HasPrefix(address, kIpv4MappedPrefix)) return "::ffff:" + socket_inet_ntop(EmbeddedIpv4(address));

  const std::span<const uint16_t> all(groups);
  if (run.length < 2) return Join(all, ':', kHexadecimal);
  return Join(all.first(run.start), ':', kHexadecimal) +
         "::" + Join(all.subspan(run.start + run.length), ':', kHexadecimal);
}

bool socket_inet_pton(std::string_view text, Ipv4Bytes& address) {
  Ipv4Bytes parts{};
  if (Split<uint8_t>(text, '.', kDecimal, text.size(), parts) != parts.size()) return false;
  address = parts;
  return true;
}

bool socket_inet_pton(std::string_view text, Ipv6Bytes& address) {
  if (text.starts_with(kGap) && text.find('.') != std::string_view::npos) {
    return ReadDottedIpv6(text.substr(kGap.size()), address);
  }
  const std::optional<Groups> groups = ReadGroups(text);
  if (!groups) return false;
  for (size_t i = 0; i < groups->size(); ++i) {
    address[2 * i] = static_cast<uint8_t>((*groups)[i] >> 8);
    address[2 * i + 1] = static_cast<uint8_t>((*groups)[i]);
  }
  return true;
}

bool HasPrefix(const Ipv6Bytes& address, const Ipv6Prefix96& prefix) {
  return std::equal(prefix.begin(), prefix.end(), address.begin());
}

Ipv6Bytes EmbedIpv4(const Ipv6Prefix96& prefix, const Ipv4Bytes& address) {
  Ipv6Bytes result;
  std::ranges::copy(address, std::ranges::copy(prefix, result.begin()).out);
  return result;
}

Ipv4Bytes EmbeddedIpv4(const Ipv6Bytes& address) { return {address[12], address[13], address[14], address[15]}; }

}  // namespace norq
