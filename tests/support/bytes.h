#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norq::test {

/// Wire bytes written by hand: pairs of hexadecimal digits, and 'quoted' text. Spaces are for the reader.
///
///   Bytes("0300 'abc'")
inline std::string Bytes(std::string_view notation) {
  std::string bytes;
  for (size_t i = 0; i < notation.size(); ++i) {
    if (notation[i] == '\'') {
      while (notation.at(++i) != '\'') bytes += notation[i];
    } else if (notation[i] != ' ') {
      bytes += static_cast<char>(std::stoi(std::string(notation.substr(i++, 2)), nullptr, 16));
    }
  }
  return bytes;
}

}  // namespace norq::test
