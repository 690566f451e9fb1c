#pragma once

namespace norq::transport {

/// The kind of a task's end or of a network report. It always travels with an integer code, and
/// both reach hosts and logs as numbers.
enum ErrCmdType : int {
  kEctOK = 0,
  kEctDial = 2,          ///< No network could be brought up. The transport never raises it.
  kEctNameLookup = 3,    ///< A host name gave no address.
  kEctTransport = 4,     ///< A connect or a socket failed.
  kEctHttpResponse = 5,  ///< A short link's response was late, malformed or not of status 200.
  kEctLinkPacket = 6,    ///< A long-link packet was late or could not be unpacked.
  kEctCodec = 7,         ///< The application could not build a request or decode a response.
  kEctServer = 8,        ///< The server answered with an error.
  kEctInternal = 9,      ///< Raised inside the transport.
  kEctUserCancel = 10,   ///< A link ended because it was asked to.
};

/// The codes that the transport raises itself. Socket error numbers, HTTP statuses and the
/// application's own codes travel in the same place, so a code is passed as an `int`.
enum TransportErrorCode : int {
  // With kEctInternal.
  kErrTaskTimeout = -1,        ///< The task's whole time is used up.
  kErrStartTask = -3,          ///< No task manager took the task.
  kErrAntiAvalanche = -4,      ///< The frequency or the flow limit refused the task.
  kErrNoChannel = -5,          ///< The task allows no channel that it could use.
  kErrNoNetwork = -6,          ///< The task is sensitive to the network and there is none.
  kErrRedo = -7,               ///< All tasks started over and this one had no retry left.
  kErrReset = -9,              ///< The transport was rebuilt or destroyed.
  kErrInvalidParameter = -12,  ///< A limit of the task is out of range.
  kErrChannelKey = -14,        ///< The connection that the task is bound to is gone.

  // With kEctLinkPacket on the long link and kEctHttpResponse on a short link.
  kErrFirstPkgTimeout = -500,   ///< No byte of the response came in time.
  kErrPkgPkgTimeout = -501,     ///< The response paused for too long.
  kErrReadWriteTimeout = -502,  ///< The response was not complete in time.

  // With kEctTransport.
  kErrConnectFailed = -10087,     ///< No candidate address could be connected to.
  kErrSendFailed = -10088,        ///< A send failed without a socket error.
  kErrRecvFailed = -10089,        ///< A receive failed without a socket error.
  kErrPeerClosed = -10090,        ///< The peer closed the connection.
  kErrHeartbeatTimeout = -10091,  ///< A heartbeat went unanswered.
  kErrVerifyFailed = 104,         ///< The reply to a connect's verification was not a packet.

  // With kEctUserCancel.
  kErrUserDisconnect = -10095,  ///< The long link was told to disconnect.

  // With kEctHttpResponse.
  kErrHttpHeadOrBody = -10194,  ///< The header block or the body could not be parsed.
  kErrHttpFirstLine = -10195,   ///< The status line could not be parsed.

  // With kEctLinkPacket.
  kErrUnpack = -10504,  ///< The received bytes cannot be a packet.

  // With kEctNameLookup.
  kErrNoAddress = -10606,  ///< There was no address to connect to.
};

/// How final a failure is. The application may answer any number, so a handle is passed as an
/// `int`.
enum TaskFailHandle : int {
  kTaskFailHandleNoError = 0,           ///< Success; goes with kEctOK and with nothing else.
  kTaskFailHandleNormal = -1,           ///< Retry while retries are left.
  kTaskFailHandleRetryAll = -12,        ///< Retry every running task of both links.
  kTaskFailHandleSessionExpired = -13,  ///< The authentication expired; retry what depends on it.
  kTaskFailHandleFinal = -14,           ///< End the task now, and do not keep it for later.
  kTaskFailHandleTaskTimeout = -15,     ///< The task's whole time is used up; no retry.
};

}  // namespace norq::transport
