// Only a success names access points, and each has a host that stands in the answer.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signalling/ap_lbs_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using norq::signalling::APLbsClient;
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  APLbsClient::ServerList servers;
  const bool succeeded = APLbsClient::decodeAnswer(packet, servers).succeeded();
  for (const APLbsClient::ServerInfo& server : servers) {
    if (!succeeded || server.host.empty() || packet.find("tcp://" + server.host + ":") == packet.npos) std::abort();
  }
  return 0;
}
