#include "platform/poll.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory_resource>
#include <vector>

#include "platform/environment.h"

namespace norq::platform {
namespace {

constexpr size_t kEntriesWithoutAllocation = 64;

pollfd ToNative(const PollEntry& entry) {
  return {entry.handle, static_cast<short>((entry.wanted.read ? POLLIN : 0) | (entry.wanted.write ? POLLOUT : 0)), 0};
}

timespec ToNative(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(span);
  return {seconds.count(), (span - seconds).count()};
}

bool HasUnreadBytes(SocketHandle socket) {
  int count = 0;
  return ioctl(socket, FIONREAD, &count) == 0 && count > 0;
}

Readiness ReadinessOf(const PollEntry& entry, int events) {
  const Readiness& wanted = entry.wanted;
  const bool failed = (events & POLLERR) != 0;
  const bool ended = failed || (events & POLLHUP) != 0;
  if (failed && wanted.read && HasUnreadBytes(entry.handle)) return {.read = true};
  // The system reports the end of a connection unasked, so it must show as something or the caller would spin.
  return {.read = wanted.read && (ended || (events & POLLIN) != 0),
          .write = wanted.write && (ended || (events & POLLOUT) != 0),
          .exception = wanted.exception && (wanted.read || wanted.write ? failed : ended)};
}

int Wait(std::span<pollfd> natives, uint64_t deadline) {
  int error = 0;
  const auto poll_once = [&](const timespec* limit) {
    const int result = ppoll(natives.data(), natives.size(), limit, nullptr);
    if (result < 0 && errno != EINTR) error = SocketErrorFromSystem(errno);
    return result > 0 || error != 0;
  };
  if (deadline == kNoDeadline) {
    while (!poll_once(nullptr)) continue;
  } else {
    WaitUntil(deadline, [&](std::chrono::nanoseconds span) {
      const timespec limit = ToNative(span);
      return poll_once(&limit);
    });
  }
  return error;
}

}  // namespace

int Poll(std::span<PollEntry> entries, uint64_t deadline) {
  std::array<pollfd, kEntriesWithoutAllocation> room;
  std::pmr::monotonic_buffer_resource memory(room.data(), sizeof room, std::pmr::new_delete_resource());
  std::pmr::vector<pollfd> natives(&memory);
  natives.reserve(entries.size());
  for (PollEntry& entry : entries) {
    entry.ready = {};
    natives.push_back(ToNative(entry));
  }
  // The system would pass over these in silence.
  if (std::ranges::any_of(natives, [](const pollfd& native) { return native.fd < 0; })) return kSocketNotASocket;

  if (const int error = Wait(natives, deadline); error != 0) return error;
  if (std::ranges::any_of(natives, [](const pollfd& native) { return (native.revents & POLLNVAL) != 0; })) {
    return kSocketNotASocket;
  }
  for (size_t i = 0; i < entries.size(); ++i) entries[i].ready = ReadinessOf(entries[i], natives[i].revents);
  return 0;
}

int WakeEvent::Open() {
  const int opened = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int error = opened < 0 ? SocketErrorFromSystem(errno) : 0;
  descriptor_ = Socket(opened);
  return error;
}

int WakeEvent::Set() { return eventfd_write(handle(), 1) == 0 ? 0 : SocketErrorFromSystem(errno); }

int WakeEvent::Clear() {
  eventfd_t count = 0;
  return eventfd_read(handle(), &count) == 0 || errno == EAGAIN ? 0 : SocketErrorFromSystem(errno);
}

}  // namespace norq::platform
