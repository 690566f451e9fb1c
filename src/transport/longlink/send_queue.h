#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

#include "log/log.h"
#include "platform/socket.h"
#include "runtime/auto_buffer.h"
#include "runtime/lock.h"
#include "transport/task_record.h"

namespace norq::transport {

/// The packets that wait to be written, oldest first. Any thread may call, but one at a time writes or clears.
class SendQueue {
 public:
  struct WriteResult {
    size_t bytes = 0;
    int error = 0;                         ///< Not 0 when the connection has failed.
    std::optional<uint32_t> started_task;  ///< Whose packet began to go out with this write.
  };

  /// True when no other packet was waiting.
  bool Push(const Task& task, AutoBuffer packet);
  /// Forgets the task. True when that removed a packet of which nothing had been written; a begun one has to go on.
  bool Withdraw(uint32_t taskid);
  void Clear();
  bool empty() const;

  /// Sends as much of the oldest packet as the socket takes in one call, and says so in `log`. Nothing when no packet
  /// waits.
  std::optional<WriteResult> WriteOldest(platform::SocketHandle sock, LogRecord& log);

  /// For the log: the cgi of a task that has been written and not answered; otherwise empty.
  std::string SentCgi(uint32_t taskid) const;
  void MarkAnswered(uint32_t taskid);

 private:
  struct Entry {
    uint32_t taskid;
    uint32_t cmdid;
    std::string cgi;
    bool awaits_response;
    AutoBuffer packet;   ///< Its position counts what has been written.
    bool begun = false;  ///< It has been offered to the socket, so its bytes must stay.
  };

  mutable SysMutex mutex_;
  std::deque<Entry> entries_;
  std::unordered_map<uint32_t, std::string> sent_tasks_;  ///< Only those with a cgi.
};

}  // namespace norq::transport
