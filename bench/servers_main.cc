// The benchmark's LBS and access point. Prints the LBS's address and serves until its input ends.

#include <iostream>
#include <limits>
#include <string>

#include "services.h"
#include "support/access_point.h"
#include "support/lbs_server.h"

namespace norq::bench {
namespace {

namespace ap = vantry::protocol::ap;
using test::AccessPoint;

// The push is marshalled once and the same bytes are sent each time, which keeps the server's own
// work small.
void SendPushes(test::Peer& peer, size_t count) {
  const std::string push = AccessPoint::Push(kPushService, std::string(kPayloadBytes, 'p'));
  for (size_t i = 0; i < count; ++i) peer.Send(push);
}

// Replaces as many bytes as the packed integer has, so the packet keeps its size.
void OverwriteLength(std::string& packet, size_t offset, size_t length) {
  vantry::core::BlockBuffer field;
  vantry::core::Pack(field).push_uint32(static_cast<uint32_t>(length));
  packet.replace(offset, field.bytes().size(), field.bytes());
}

/// Sends the payload behind an answer that was made without one. Marshalling it would be timed along with the client.
void SendDownload(test::Peer& peer, const std::string& sequence, size_t bytes) {
  // Kept between calls and only ever grown, so a repeated size costs no further filling.
  static std::string filler;
  if (filler.size() < bytes) filler.resize(bytes, 'd');

  ap::CServiceMsgApResp answer;
  answer.context = sequence;
  answer.serviceId = kDownloadService;
  std::string head = base::ProtoUtils::serialize(answer, test::kAnswerUri);
  // The first field is the length of the whole packet, and the last four bytes of the head are the
  // length of the empty payload. A head of 60 bytes before 1,000 bytes of payload gets 1,060 in
  // the first and 1,000 in the last.
  OverwriteLength(head, 0, head.size() + bytes);
  OverwriteLength(head, head.size() - sizeof(uint32_t), bytes);
  peer.Send(head);
  // The filler may be longer than this download, after a larger one. The view cuts it without a
  // copy.
  peer.Send(std::string_view(filler).substr(0, bytes));
}

bool Serve(test::Peer& peer, const test::Packet& packet) {
  if (packet.uri != ap::CServiceMsgApReq::kUri) return false;
  const auto request = packet.As<ap::CServiceMsgApReq>();
  if (request.serviceId == kDownloadService) {
    // `stoul` stops at the first space, so the padding behind the amount does no harm.
    SendDownload(peer, request.seq, std::stoul(request.payload));
  } else {
    peer.Send(AccessPoint::Answer(packet));
    if (request.serviceId == kPushService) SendPushes(peer, std::stoul(request.payload));
  }
  return true;
}

}  // namespace
}  // namespace norq::bench

int main() {
  using namespace norq;

  const test::Credentials credentials{bench::kAppId, bench::kAppKey, bench::kSignSecret};
  test::AccessPoint access_point(credentials);
  // The script is in place before the address is printed, so no client that waits for the address
  // can come too early.
  access_point.SetScript(bench::Serve);
  const test::LbsServer lbs({access_point.url()}, credentials);

  // `endl` flushes. The parent waits for this line, which could otherwise stay in the buffer of a
  // pipe.
  std::cout << lbs.ip() << std::endl;
  // This maximum means no limit, so the call returns only when the input ends.
  std::cin.ignore(std::numeric_limits<std::streamsize>::max());
}
