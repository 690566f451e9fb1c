#pragma once

// Formats with placeholders that need no type: "%_" is the next argument, "%0" to "%9" a numbered one, "%%" a '%'.

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "log/source_site.h"

namespace norq {

/// The text of one argument. Texts are pointed to, not copied, so it lives only as long as its statement.
class TypeSafeArg {
 public:
  /// Room for 64 binary digits and a sign.
  using Digits = std::array<char, 66>;

  /// A template, so that nothing else is converted to bool and printed as "true".
  TypeSafeArg(std::same_as<bool> auto value) : text_(value ? "true" : "false") {}
  TypeSafeArg(const char* text) : text_(text != nullptr ? std::string_view(text) : std::string_view()) {}
  TypeSafeArg(std::string_view text) : text_(text.empty() ? "" : text) {}
  TypeSafeArg(const std::string& text) : text_(text) {}
  TypeSafeArg(const void* pointer);

  template <std::integral Integer>
  requires(!std::same_as<Integer, bool>) TypeSafeArg(Integer value, int radix = 10)
      : text_(IntegerToText(std::conditional_t<std::is_signed_v<Integer>, int64_t, uint64_t>{value}, digits_, radix)) {}

  template <class Enum>
  requires std::is_enum_v<Enum> TypeSafeArg(Enum value) : TypeSafeArg(static_cast<int64_t>(value)) {}

  TypeSafeArg(const TypeSafeArg&) = delete;
  TypeSafeArg& operator=(const TypeSafeArg&) = delete;

  /// Its `data()` is null when the argument was a null text.
  std::string_view str() const { return text_; }

  /// The result lies in `out`, or is "itoa err" for a radix outside 2 to 36.
  static std::string_view IntegerToText(int64_t value, std::span<char> out, int radix, bool upper_case = true);
  static std::string_view IntegerToText(uint64_t value, std::span<char> out, int radix, bool upper_case = true);

 private:
  Digits digits_;
  std::string_view text_;
};

using TypeSafeArgs = std::span<const TypeSafeArg>;

namespace detail {

/// Walks `format`: `text` gets each literal run, `slot` each argument index, and `stray` what follows a '%' that begins
/// no placeholder (one character, which then counts as text, or nothing at the end).
template <class Text, class Slot, class Stray>
constexpr void ScanFormat(std::string_view format, Text text, Slot slot, Stray stray) {
  size_t count = 0;
  for (size_t percent = 0; (percent = format.find('%')) != std::string_view::npos;) {
    text(format.substr(0, percent));
    const std::string_view mode = format.substr(percent + 1, 1);
    size_t consumed = 2;
    if (mode == "_") {
      slot(count++);
    } else if (mode == "%") {
      text(mode);
    } else if (mode >= "0" && mode <= "9") {
      slot(static_cast<size_t>(mode[0] - '0'));
      ++count;
    } else {
      stray(mode);
      consumed = 1;
    }
    format.remove_prefix(percent + consumed);
  }
  text(format);
}

/// Not constexpr, so that reaching it while compiling is an error that names the mistake.
inline void FormatDoesNotFitItsArguments() {}

}  // namespace detail

/// A literal format that is checked, while compiling, against the number of its arguments.
template <size_t kArgumentCount>
struct CheckedFormat {
  NORQ_CONSTEVAL CheckedFormat(const char* literal) : text(literal) {
    bool fits = true;
    detail::ScanFormat(
        text, [](std::string_view) {}, [&](size_t slot) { fits = fits && slot < kArgumentCount; },
        [&](std::string_view) { fits = false; });
    if (!fits) detail::FormatDoesNotFitItsArguments();
  }

  std::string_view text;
};

/// Appends the expanded format to `out`. A missing argument gives nothing, a null text "(null)"; a stray '%' is
/// dropped.
void FormatTypeSafe(std::string& out, std::string_view format, TypeSafeArgs args);

template <class... Args>
std::string FormatTypeSafe(CheckedFormat<sizeof...(Args)> format, const Args&... args) {
  std::string out;
  FormatTypeSafe(out, format.text, std::array<TypeSafeArg, sizeof...(Args)>{TypeSafeArg(args)...});
  return out;
}

}  // namespace norq
