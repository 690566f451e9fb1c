#include "base/proto_utils.h"

namespace norq::base::ProtoUtils {

using vantry::core::BlockBuffer;
using vantry::core::Pack;
using vantry::core::Unpack;

std::string serialize(const vantry::core::Marshallable& record, uint32_t uri) {
  BlockBuffer body;
  Pack bodyPack(body);
  record.marshal(bodyPack);

  const size_t length = kHeaderBytes + body.bytes().size();
  BlockBuffer header;
  Pack(header).push_uint32(static_cast<uint32_t>(length)).push_uint32(uri).push_uint16(0);

  std::string packet;
  packet.reserve(length);
  packet.append(header.bytes()).append(body.bytes());
  return packet;
}

Header deserializeHeader(const char* data, size_t length) {
  Unpack unpack(data, length);
  Header header;
  if (unpack.size() >= sizeof(header.length)) header.length = unpack.pop_uint32();
  if (unpack.size() >= sizeof(header.uri)) header.uri = unpack.pop_uint32();
  return header;
}

bool deserialize(const char* data, size_t length, vantry::core::Marshallable& record, Header* header) {
  const Header front = deserializeHeader(data, length);
  if (header != nullptr) *header = front;
  if (!isPacketLength(front.length) || front.length > length) return false;
  try {
    Unpack body(data + kHeaderBytes, front.length - kHeaderBytes);
    record.unmarshal(body);
    return true;
  } catch (const vantry::core::UnpackError&) {
    return false;
  }
}

}  // namespace norq::base::ProtoUtils
