#pragma once

namespace norq::transport {

/// The state of the long link, also known as `LongLink::TLongLinkStatus`.
enum TLongLinkStatus : int {
  kLongLinkIdle = 0,  ///< Before a run begins to connect; never signalled.
  kLongLinkConnecting = 1,
  kLongLinkConnected = 2,
  kLongLinkDisconnected = 3,
  kLongLinkConnectFailed = 4,
};

/// The link's last run is over, and no other has begun.
constexpr bool HasEnded(TLongLinkStatus status) {
  return status == kLongLinkDisconnected || status == kLongLinkConnectFailed;
}

/// Why the long link is told to disconnect.
enum LongLinkDisconnectReason : int {
  kDisconnectNone = 0,
  kDisconnectReset = 10000,          ///< Tasks are redone or cleared, or the link is destroyed.
  kDisconnectPacketError = 10007,    ///< The tasks in flight failed together.
  kDisconnectTaskTimeout = 10008,    ///< A task's response is late.
  kDisconnectNetworkChange = 10009,  ///< The machine is on another network.
  kDisconnectBetterAddress = 10019,  ///< A probe found a better address.
};

/// The connection status that the application is told. It travels as an `int`.
enum class ConnStatus : int {
  NoVerdict = -1,
  NetworkUnavailable = 0,
  GateWayFailed = 1,
  ServerFailed = 2,
  Connecting = 3,
  Connected = 4,
  ServerDown = 5,
};

}  // namespace norq::transport
