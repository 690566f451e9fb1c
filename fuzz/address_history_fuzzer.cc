// Reads the input as a stored address history. Whatever it holds, the history must go on recording.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transport/address/history_document.h"

namespace {

using norq::transport::HistoryDocument;

// One fixed time for every call, so a run depends on the input alone.
constexpr int64_t kNow = 1'700'000'000;
constexpr char kNetwork[] = "no_ssid_wifi";
constexpr char kIp[] = "127.0.0.2";
constexpr uint16_t kPort = 443;

// Checks only the two newest outcomes: a failure and then a success leave 0b10 in the low bits,
// whatever older ones the input put above them.
bool EndsWithFailureThenSuccess(const HistoryDocument::Item& item) {
  return item.ip == kIp && item.port == kPort && (item.outcomes & 0b11) == 0b10;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HistoryDocument document;
  document.Parse({reinterpret_cast<const char*>(data), size});
  document.DropExpired(kNow);
  document.AddOutcome(kNetwork, kIp, kPort, false, kNow);
  document.AddOutcome(kNetwork, kIp, kPort, true, kNow);

  // Going through the printed text also proves that the new outcomes survive being stored and read
  // back.
  HistoryDocument reloaded;
  reloaded.Parse(document.Print());
  reloaded.DropExpired(kNow);
  const auto items = reloaded.ItemsOf(kNetwork);
  // One match is enough, since the input may have added other items to this network.
  if (!items || std::none_of(items->begin(), items->end(), EndsWithFailureThenSuccess)) std::abort();
  return 0;
}
