#include "log/type_safe_format.h"

#include <charconv>

namespace norq {
namespace {

template <class Integer>
std::string_view ToText(Integer value, std::span<char> out, int radix, bool upper_case) {
  if (radix < 2 || radix > 36) return "itoa err";
  char* const end = std::to_chars(out.data(), out.data() + out.size(), value, radix).ptr;
  if (upper_case && radix > 10) {
    for (char& digit : std::span(out.data(), end)) {
      if (digit >= 'a') digit = static_cast<char>(digit - 'a' + 'A');
    }
  }
  return {out.data(), end};
}

}  // namespace

TypeSafeArg::TypeSafeArg(const void* pointer) {
  constexpr std::string_view kPrefix = "0x";
  kPrefix.copy(digits_.data(), kPrefix.size());
  const uint64_t address = reinterpret_cast<uintptr_t>(pointer);
  const size_t length = IntegerToText(address, std::span(digits_).subspan(kPrefix.size()), 16).size();
  text_ = {digits_.data(), kPrefix.size() + length};
}

std::string_view TypeSafeArg::IntegerToText(int64_t value, std::span<char> out, int radix, bool upper_case) {
  return ToText(value, out, radix, upper_case);
}

std::string_view TypeSafeArg::IntegerToText(uint64_t value, std::span<char> out, int radix, bool upper_case) {
  return ToText(value, out, radix, upper_case);
}

void FormatTypeSafe(std::string& out, std::string_view format, TypeSafeArgs args) {
  const auto append_argument = [&](size_t slot) {
    if (slot < args.size()) out += args[slot].str().data() != nullptr ? args[slot].str() : "(null)";
  };
  detail::ScanFormat(
      format, [&](std::string_view text) { out += text; }, append_argument, [](std::string_view) {});
}

}  // namespace norq
