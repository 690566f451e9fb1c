/*
 * Turns the end of a task into plain values that a test can compare as a whole and print when the
 * comparison fails.
 */
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "transport/task/task_end_callback.h"

namespace norq::test {

struct End {
  uint32_t taskid;
  int type;
  int code;
  int fail_handle;

  bool operator==(const End&) const = default;
};
using Ends = std::vector<End>;

inline std::ostream& operator<<(std::ostream& out, const End& end) {
  return out << "task " << end.taskid << " (" << end.type << ", " << end.code << ", " << end.fail_handle << ")";
}

/// What `RecordInto`'s callback answers.
inline constexpr int kEndAnswer = 77;

// The callback keeps a reference to `ends`, so the vector must outlive it; the unnamed last
// argument is not recorded.
inline transport::TaskEndCallback RecordInto(Ends& ends) {
  return [&ends](transport::ErrCmdType type, int code, int fail_handle, const transport::Task& task, uint32_t) {
    ends.push_back({task.taskid, type, code, fail_handle});
    return kEndAnswer;
  };
}

}  // namespace norq::test
