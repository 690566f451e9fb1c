#pragma once

/// Socket error numbers reach hosts and logs, so they are the same on every platform: the Winsock
/// ones. 0 means no error.
namespace norq::platform {

inline constexpr int kSocketAccessDenied = 10013;
inline constexpr int kSocketInvalidArgument = 10022;
inline constexpr int kSocketTooManyOpen = 10024;
/// The call would block, or a connect is in progress. Never a failure.
inline constexpr int kSocketWouldBlock = 10035;
inline constexpr int kSocketNotASocket = 10038;
inline constexpr int kSocketMessageTooLong = 10040;
inline constexpr int kSocketFamilyUnsupported = 10047;
inline constexpr int kSocketNetworkUnreachable = 10051;
inline constexpr int kSocketConnectionReset = 10054;
inline constexpr int kSocketNoBufferSpace = 10055;
inline constexpr int kSocketNotConnected = 10057;
/// Also stands for every time-out that the library detects itself.
inline constexpr int kSocketTimedOut = 10060;
inline constexpr int kSocketConnectionRefused = 10061;
inline constexpr int kSocketHostUnreachable = 10065;
/// Stands for every system error that has no number of its own.
inline constexpr int kSocketSystemCallFailed = 10107;

inline constexpr int kHostNotFound = 11001;
inline constexpr int kResolveTryAgain = 11002;
inline constexpr int kResolveFailed = 11003;

/// The socket error number for an `errno` value, such as asio's system errors hold; 0 for 0.
int SocketErrorFromSystem(int system_error);

/// The English message for any socket error number. The text lives for ever.
const char* SocketErrorText(int error);

}  // namespace norq::platform
