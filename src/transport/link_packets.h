#pragma once

// The uses of the packet hooks that the long link and the address probe share.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/auto_buffer.h"
#include "transport/link_packer_hooks.h"
#include "transport/task_record.h"

namespace norq::transport {

/// What the hooks find at the front of received bytes.
struct UnpackedPacket {
  UnpackedPacket(std::string_view received, longlink_tracker* tracker)
      : result(longlink_unpack(received, cmdid, taskid, length, body, extension, tracker)) {}

  uint32_t cmdid = 0;
  uint32_t taskid = 0;
  size_t length = 0;
  AutoBuffer body;
  AutoBuffer extension;
  int result;  ///< A `LongLinkUnpackResult`. Last, because the call that gives it fills the others.
};

/// Writes a heartbeat request at the position of `packed`, for a connection that has no tracker.
inline void PackHeartbeatRequest(AutoBuffer& packed) {
  AutoBuffer body;
  AutoBuffer extension;
  longlink_heartbeat_body(body, extension);
  longlink_wrap_body(longlink_heartbeat_cmdid(), kNoopTaskId, body, extension, packed, nullptr);
}

}  // namespace norq::transport
