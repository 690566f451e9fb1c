// A message must read the same whole and in pieces. The input's first byte gives the size of the pieces.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>

#include "net/http/parser.h"

namespace {

using norq::http::Parser;

auto Read(std::string_view message, size_t piece) {
  norq::AutoBuffer body;
  Parser parser(std::make_unique<norq::http::MemoryBodyReceiver>(body));
  for (size_t at = 0; at < message.size(); at += piece) parser.Recv(message.substr(at, piece));
  const norq::http::ParseStatus status = parser.RecvEnd();
  return std::tuple(status, parser.StatusLineRef().status_code, parser.HeaderTableRef().Serialize(),
                    std::string(body.View()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string_view message(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto whole = Read(message, message.size());
  const auto in_pieces = Read(message, data[0] % 16 + 1);
  // The limits apply to what is still incomplete, so beyond them the split does matter.
  if (message.size() <= Parser::kLongestFirstLine && whole != in_pieces) std::abort();
  return 0;
}
