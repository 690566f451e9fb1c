#pragma once

#include <string>
#include <string_view>

namespace norq {

/// Does the work of `log_dump_memory`, below `directory`.
const char* WriteDumpFile(const std::string& directory, std::string_view bytes);

/// Two lines: the bytes in hexadecimal, and below each its character, if it has a visible one.
std::string log_hex_dump_text(std::string_view bytes);

}  // namespace norq
