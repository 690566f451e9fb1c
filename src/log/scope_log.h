#pragma once

#include <optional>
#include <string_view>

#include "log/log_sink.h"

namespace norq {

/// Logs the entry into a scope, and the exit from it with the time spent. Statements use the macros of log.h.
class ScopeLog {
 public:
  /// `name` must outlive the scope.
  ScopeLog(LogLevel level, std::string_view tag, std::string_view name, const SourceSite& site,
           std::string_view entry_text) {
    if (log_level_enabled(level)) Enter({level, tag, site}, name, entry_text);
  }
  ~ScopeLog() {
    if (info_) Leave(*info_);
  }
  ScopeLog(const ScopeLog&) = delete;
  ScopeLog& operator=(const ScopeLog&) = delete;

 private:
  void Enter(const LogRecordInfo& info, std::string_view name, std::string_view entry_text);
  void Leave(LogRecordInfo& info) const;

  std::optional<LogRecordInfo> info_;
  std::string_view name_;
};

}  // namespace norq
