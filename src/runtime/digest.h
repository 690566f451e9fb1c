#pragma once

// Digests as lower-case hexadecimal text. They cannot fail, and any thread may ask for one, also while the process
// exits.

#include <string>
#include <string_view>

namespace norq {

std::string Md5Hex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

}  // namespace norq
