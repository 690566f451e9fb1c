#include "transport/longlink/send_queue.h"

#include <algorithm>
#include <utility>

#include "transport/error_codes.h"

namespace norq::transport {

bool SendQueue::Push(const Task& task, AutoBuffer packet) {
  packet.MovePosition(0, AutoBuffer::kFromStart);
  const LockGuard lock(mutex_);
  entries_.push_back({task.taskid, task.cmdid, task.cgi, !task.send_only, std::move(packet)});
  return entries_.size() == 1;
}

bool SendQueue::Withdraw(uint32_t taskid) {
  const LockGuard lock(mutex_);
  sent_tasks_.erase(taskid);
  if (!entries_.empty() && entries_.front().taskid == taskid) entries_.front().awaits_response = false;

  const auto unwritten = std::find_if(entries_.begin(), entries_.end(), [taskid](const Entry& entry) {
    return entry.taskid == taskid && entry.packet.Position() == 0;
  });
  if (unwritten == entries_.end()) return false;
  entries_.erase(unwritten);
  return true;
}

void SendQueue::Clear() {
  const LockGuard lock(mutex_);
  entries_.clear();
  sent_tasks_.clear();
}

bool SendQueue::empty() const {
  const LockGuard lock(mutex_);
  return entries_.empty();
}

std::optional<SendQueue::WriteResult> SendQueue::WriteOldest(platform::SocketHandle sock, LogRecord& log) {
  const LockGuard lock(mutex_);
  if (entries_.empty()) return std::nullopt;
  NORQ_LOG_INTO(log, LogLevel::kInfo, "task socket send sock:%0, ", sock);
  Entry& entry = entries_.front();
  const std::string_view rest = entry.packet.View().substr(entry.packet.Position());

  WriteResult result;
  // The hooks may make nothing of an empty body, and a send of nothing looks like a failure.
  if (!rest.empty()) {
    const platform::Transfer sent = platform::Send(sock, rest);
    if (sent.failed()) return WriteResult{.error = sent.error};
    if (sent.count == 0) return WriteResult{.error = kErrSendFailed};
    result.bytes = sent.bytes();
  }
  NORQ_LOG_INTO(log, LogLevel::kInfo, "all send:%_, count:%_, ", result.bytes, entries_.size());
  if (result.bytes == 0 && !rest.empty()) return result;

  if (entry.packet.Position() == 0) result.started_task = entry.taskid;
  NORQ_LOG_INTO(log, LogLevel::kInfo, "sub send taskid:%_, cmdid:%_, %_, len(S:%_, %_/%_), ", entry.taskid, entry.cmdid,
                entry.cgi, result.bytes, rest.size(), entry.packet.Length());
  if (result.bytes < rest.size()) {
    entry.packet.MovePosition(static_cast<ptrdiff_t>(result.bytes), AutoBuffer::kFromCurrent);
  } else {
    if (entry.awaits_response && !entry.cgi.empty()) sent_tasks_[entry.taskid] = std::move(entry.cgi);
    entries_.pop_front();
  }
  return result;
}

std::string SendQueue::SentCgi(uint32_t taskid) const {
  const LockGuard lock(mutex_);
  const auto sent = sent_tasks_.find(taskid);
  return sent != sent_tasks_.end() ? sent->second : std::string();
}

void SendQueue::MarkAnswered(uint32_t taskid) {
  const LockGuard lock(mutex_);
  sent_tasks_.erase(taskid);
}

}  // namespace norq::transport
