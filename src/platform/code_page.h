#pragma once

#include <string>
#include <string_view>

namespace norq {

inline constexpr unsigned kUtf8CodePage = 65001;

/// Converts `text` from a numbered code page. Empty when the page is unknown or the text is not valid in it.
std::wstring multibyte_to_wide(std::string_view text, unsigned code_page);

}  // namespace norq
