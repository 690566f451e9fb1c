#pragma once

// All that the transport knows of the packet format. It declares the table and the program that links it defines it:
// the signalling client, or the transport's tests.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "runtime/auto_buffer.h"

namespace norq::transport {

/// Packing state that lasts for one run of the long link.
class longlink_tracker {
 public:
  virtual ~longlink_tracker() = default;
};

/// Packing state that lasts as long as one short link.
class shortlink_tracker {
 public:
  virtual ~shortlink_tracker() = default;
};

/// What `longlink_unpack` finds at the front of the received bytes.
enum LongLinkUnpackResult : int {
  LONGLINK_UNPACK_NEED_MORE = -2,  ///< No whole packet yet; the outputs may be partly filled.
  LONGLINK_UNPACK_ERROR = -1,      ///< The bytes cannot be a packet.
  LONGLINK_UNPACK_OK = 0,          ///< A whole packet, or the last piece of a response.
  LONGLINK_UNPACK_STREAM_END = LONGLINK_UNPACK_OK,
  LONGLINK_UNPACK_STREAM_PACKAGE = 1,  ///< One piece of a response, with more to follow.
};

/// Several threads call the hooks at once, so they share no mutable state. A tracker argument may be null.
struct LinkPackerHooks {
  std::unique_ptr<longlink_tracker> (*make_longlink_tracker)();
  /// Writes the wire bytes of one packet into `packed`, at its position.
  void (*longlink_wrap_body)(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body, const AutoBuffer& extension,
                             AutoBuffer& packed, longlink_tracker* tracker);
  /// Describes the packet at the front of `received`, and answers a `LongLinkUnpackResult`. It may leave an output
  /// untouched, so the caller presets the three numbers to 0.
  int (*longlink_unpack)(std::string_view received, uint32_t& cmdid, uint32_t& taskid, size_t& package_length,
                         AutoBuffer& body, AutoBuffer& extension, longlink_tracker* tracker);
  uint32_t (*longlink_heartbeat_cmdid)();
  bool (*longlink_is_heartbeat_resp)(uint32_t expected_taskid, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                                     const AutoBuffer& extension);
  uint32_t (*keeper_packet_cmdid)();
  /// Fills in a heartbeat request.
  void (*longlink_heartbeat_body)(AutoBuffer& body, AutoBuffer& extension);
  /// Is offered every heartbeat reply.
  void (*longlink_take_heartbeat_resp)(const AutoBuffer& body, const AutoBuffer& extension);
  /// In milliseconds. 0 leaves the choice to the long link.
  uint32_t (*longlink_fixed_heartbeat_interval)();
  /// Whether a fresh connection must answer a heartbeat before it counts as connected.
  bool (*longlink_verify_on_connect)();
  bool (*longlink_is_push)(uint32_t cmdid, uint32_t taskid, const AutoBuffer& body, const AutoBuffer& extension);
  /// `identify_taskid` is 0 while no identify request is outstanding.
  bool (*longlink_is_identify_resp)(uint32_t identify_taskid, uint32_t cmdid, uint32_t taskid, const AutoBuffer& body,
                                    const AutoBuffer& extension);
  std::unique_ptr<shortlink_tracker> (*make_shortlink_tracker)();
  /// Writes the whole HTTP request, head and body, into `out`; nothing at all when the head cannot be written.
  void (*shortlink_build_request)(const std::string& url, const std::map<std::string, std::string>& headers,
                                  const AutoBuffer& body, const AutoBuffer& extension, AutoBuffer& out,
                                  shortlink_tracker* tracker);
};

extern const LinkPackerHooks link_packer_hooks;

inline constexpr uint32_t kInitialHeartbeatIntervalMs = 20'000;
/// What `longlink_fixed_heartbeat_interval` answers. The application sets it, from any thread.
inline constinit std::atomic<uint32_t> longlink_heartbeat_interval_ms{kInitialHeartbeatIntervalMs};

// Each name is its entry of the table, and is called like a function.
inline constexpr auto& make_longlink_tracker = link_packer_hooks.make_longlink_tracker;
inline constexpr auto& longlink_wrap_body = link_packer_hooks.longlink_wrap_body;
inline constexpr auto& longlink_unpack = link_packer_hooks.longlink_unpack;
inline constexpr auto& longlink_heartbeat_cmdid = link_packer_hooks.longlink_heartbeat_cmdid;
inline constexpr auto& longlink_is_heartbeat_resp = link_packer_hooks.longlink_is_heartbeat_resp;
inline constexpr auto& keeper_packet_cmdid = link_packer_hooks.keeper_packet_cmdid;
inline constexpr auto& longlink_heartbeat_body = link_packer_hooks.longlink_heartbeat_body;
inline constexpr auto& longlink_take_heartbeat_resp = link_packer_hooks.longlink_take_heartbeat_resp;
inline constexpr auto& longlink_fixed_heartbeat_interval = link_packer_hooks.longlink_fixed_heartbeat_interval;
inline constexpr auto& longlink_verify_on_connect = link_packer_hooks.longlink_verify_on_connect;
inline constexpr auto& longlink_is_push = link_packer_hooks.longlink_is_push;
inline constexpr auto& longlink_is_identify_resp = link_packer_hooks.longlink_is_identify_resp;
inline constexpr auto& make_shortlink_tracker = link_packer_hooks.make_shortlink_tracker;
inline constexpr auto& shortlink_build_request = link_packer_hooks.shortlink_build_request;

}  // namespace norq::transport
