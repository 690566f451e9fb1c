#include "transport/longlink/packet_reader.h"

#include "app/base_event.h"

namespace norq::transport {
namespace {

constexpr size_t kReadSize = 65'536;

/// Leaves `piece` in any state, and the position of `whole` where it is.
void Append(AutoBuffer& whole, AutoBuffer& piece) {
  if (whole.Length() == 0) {
    whole.TakeOver(piece);
  } else {
    whole.WriteAt(whole.Length(), piece.DataAt(), piece.Length());
  }
}

}  // namespace

PacketReader::PacketReader(platform::SocketHandle sock, const LongLink& link, LinkHeartbeat& heartbeat,
                           SendQueue& send_queue, longlink_tracker* tracker)
    : sock_(sock),
      link_(link),
      heartbeat_(heartbeat),
      send_queue_(send_queue),
      tracker_(tracker),
      profile_(link.SharedProfile()) {}

platform::Transfer PacketReader::Receive() {
  const platform::Transfer received = platform::Receive(sock_, buffer_.Reserve(kReadSize));
  if (received.count == 0 || received.failed()) return received;

  buffer_.Commit(received.bytes());
  baseevent::NetworkDataChangeSignal()(kLogTag, 0, static_cast<int64_t>(received.bytes()));
  NORQ_LOG_INFO("task socket recv sock:%_, recv len:%_, buff len:%_", sock_, received.bytes(), buffer_.size());
  return received;
}

bool PacketReader::DeliverPackets() {
  while (buffer_.size() != 0) {
    UnpackedPacket packet(buffer_.View(), tracker_);
    const bool whole = packet.result != LONGLINK_UNPACK_NEED_MORE;
    // A packet without a length would be found again and again.
    if (packet.result == LONGLINK_UNPACK_ERROR || (whole && packet.length == 0)) return false;

    NORQ_LOG_INFO("task socket recv sock:%_, pack recv %_ taskid:%_, cmdid:%_, %_, packlen:(%_/%_)", sock_,
                  whole ? "finish" : "continue", packet.taskid, packet.cmdid, send_queue_.SentCgi(packet.taskid),
                  whole ? packet.length : buffer_.size(), packet.length);
    if (!whole) {
      if (link_.OnRecv) link_.OnRecv(packet.taskid, buffer_.size(), packet.length);
      break;
    }

    buffer_.Consume(packet.length);
    if (packet.result == LONGLINK_UNPACK_STREAM_PACKAGE) {
      KeepPiece(packet);
      if (link_.OnRecv) link_.OnRecv(packet.taskid, packet.length, packet.length);
    } else {
      Deliver(packet);
    }
  }
  return true;
}

void PacketReader::KeepPiece(UnpackedPacket& piece) {
  Stream& stream = streams_[piece.taskid];
  Append(stream.body, piece.body);
  Append(stream.extension, piece.extension);
}

void PacketReader::Deliver(UnpackedPacket& packet) {
  if (packet.result != LONGLINK_UNPACK_OK) {
    NORQ_ASSERT_FAILED(
        "unpackret == LONGLINK_UNPACK_STREAM_END || unpackret == LONGLINK_UNPACK_OK || unpackret == "
        "LONGLINK_UNPACK_STREAM_PACKAGE",
        "unpackret: %_", packet.result);
  }
  if (heartbeat_.TakeHeartbeatReply(packet.cmdid, packet.taskid, packet.body, packet.extension)) return;
  if (const auto stream = streams_.find(packet.taskid); stream != streams_.end()) {
    KeepPiece(packet);
    packet.body.TakeOver(stream->second.body);
    packet.extension.TakeOver(stream->second.extension);
    streams_.erase(stream);
  }
  send_queue_.MarkAnswered(packet.taskid);

  if (heartbeat_.TakeIdentifyReply(packet.cmdid, packet.taskid, packet.body, packet.extension)) return;
  if (link_.OnResponse) {
    link_.OnResponse(kEctOK, 0, packet.cmdid, packet.taskid, packet.body, packet.extension, profile_);
  }
}

}  // namespace norq::transport
