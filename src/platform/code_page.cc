#include "platform/code_page.h"

#include <iconv.h>

#include <cstdint>

namespace norq {

std::wstring multibyte_to_wide(std::string_view text, unsigned code_page) {
  const std::string charset = code_page == kUtf8CodePage ? "UTF-8" : "CP" + std::to_string(code_page);
  // No character is shorter than a byte.
  std::wstring wide(text.size(), L'\0');
  iconv_t converter = iconv_open("WCHAR_T", charset.c_str());
  if (reinterpret_cast<intptr_t>(converter) == -1) return {};

  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out = reinterpret_cast<char*>(wide.data());
  size_t out_left = wide.size() * sizeof(wchar_t);
  iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);

  wide.resize(in_left == 0 ? wide.size() - out_left / sizeof(wchar_t) : 0);
  return wide;
}

}  // namespace norq
