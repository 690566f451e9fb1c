#include "platform/socket_error.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace norq::platform {
namespace {

struct KnownError {
  int system_error;
  int error;
  const char* text;
};

constexpr int kNoSystemError = -1;

// The texts are our own so that they do not follow the host's locale. Where several system errors
// share a number, the first row gives its text.
constexpr auto kKnownErrors = std::to_array<KnownError>({
    {0, 0, "Success"},
    {EAGAIN, kSocketWouldBlock, "Operation would block"},
    {EINPROGRESS, kSocketWouldBlock, nullptr},
    {EINTR, 10004, "Interrupted system call"},
    {EACCES, kSocketAccessDenied, "Permission denied"},
    {EPERM, kSocketAccessDenied, nullptr},
    {EFAULT, 10014, "Bad address"},
    {EINVAL, kSocketInvalidArgument, "Invalid argument"},
    {EMFILE, kSocketTooManyOpen, "Too many open files"},
    {ENFILE, kSocketTooManyOpen, nullptr},
    {EALREADY, 10037, "Operation already in progress"},
    {ENOTSOCK, kSocketNotASocket, "Not a socket"},
    {EBADF, kSocketNotASocket, nullptr},
    {EDESTADDRREQ, 10039, "Destination address required"},
    {EMSGSIZE, kSocketMessageTooLong, "Message too long"},
    {EPROTOTYPE, 10041, "Protocol wrong type for socket"},
    {ENOPROTOOPT, 10042, "Protocol option not available"},
    {EPROTONOSUPPORT, 10043, "Protocol not supported"},
    {ESOCKTNOSUPPORT, 10044, "Socket type not supported"},
    {EOPNOTSUPP, 10045, "Operation not supported"},
    {EPFNOSUPPORT, 10046, "Protocol family not supported"},
    {EAFNOSUPPORT, kSocketFamilyUnsupported, "Address family not supported"},
    {EADDRINUSE, 10048, "Address already in use"},
    {EADDRNOTAVAIL, 10049, "Cannot assign requested address"},
    {ENETDOWN, 10050, "Network is down"},
    {ENONET, 10050, nullptr},
    {ENETUNREACH, kSocketNetworkUnreachable, "Network is unreachable"},
    {ENETRESET, 10052, "Network dropped connection on reset"},
    {ECONNABORTED, 10053, "Software caused connection abort"},
    {ECONNRESET, kSocketConnectionReset, "Connection reset by peer"},
    {EPIPE, kSocketConnectionReset, nullptr},
    {ENOBUFS, kSocketNoBufferSpace, "No buffer space available"},
    {ENOMEM, kSocketNoBufferSpace, nullptr},
    {EISCONN, 10056, "Socket is already connected"},
    {ENOTCONN, kSocketNotConnected, "Socket is not connected"},
    {ESHUTDOWN, 10058, "Cannot send after socket shutdown"},
    {ETIMEDOUT, kSocketTimedOut, "Connection timed out"},
    {ECONNREFUSED, kSocketConnectionRefused, "Connection refused"},
    {EHOSTDOWN, 10064, "Host is down"},
    {EHOSTUNREACH, kSocketHostUnreachable, "No route to host"},
    {kNoSystemError, kSocketSystemCallFailed, "System call failure"},
    {kNoSystemError, kHostNotFound, "Host not found"},
    {kNoSystemError, kResolveTryAgain, "Temporary failure in name resolution"},
    {kNoSystemError, kResolveFailed, "Non-recoverable failure in name resolution"},
});

}  // namespace

int SocketErrorFromSystem(int system_error) {
  const auto* known = std::ranges::find(kKnownErrors, system_error, &KnownError::system_error);
  return known == kKnownErrors.end() ? kSocketSystemCallFailed : known->error;
}

const char* SocketErrorText(int error) {
  const auto* known = std::ranges::find(kKnownErrors, error, &KnownError::error);
  return known == kKnownErrors.end() ? "Unknown error" : known->text;
}

}  // namespace norq::platform
