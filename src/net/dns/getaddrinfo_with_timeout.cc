#include "net/dns/getaddrinfo_with_timeout.h"

#include "log/log.h"
#include "net/dns/lookup_table.h"

namespace norq {
namespace {

enum GetAddrInfoStatus {
  kGetADDRWaiting = 0,
  kGetADDRRunning = 1,
  kGetADDRTimeout = 2,
  kGetADDRDone = 3,
  kGetADDRFail = 4,
};

struct GetAddrInfoRecord {
  const platform::ResolveQuery& query;
  std::vector<platform::Endpoint>& res;
  uint64_t tid = 0;  ///< The worker's id, once it has begun.
  int error_code = 0;
  GetAddrInfoStatus status = kGetADDRWaiting;

  bool pending() const { return status == kGetADDRWaiting || status == kGetADDRRunning; }

  std::string Text() const {
    const auto or_null = [](const std::string& text) { return text.empty() ? "NULL" : text.c_str(); };
    return FormatTypeSafe("node:%_, service:%_, hints:%_, res:%_, tid:%_, error_code:%_, status:%_",
                          or_null(query.node), or_null(query.service), &query, &res, tid, error_code, status);
  }
};

using Records = LookupTable<GetAddrInfoRecord>;

void __WorkerFunc(Records::Id id) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  platform::ResolveQuery query;
  const auto begin = [&](GetAddrInfoRecord& record) {
    query = record.query;
    record.tid = id;
    record.status = kGetADDRRunning;
  };
  if (!Records::Get().WithPending(id, begin)) {
    NORQ_LOG_ERROR("timeout before sys getaddrinfo");
    return;
  }

  platform::Resolution resolution = platform::Env().Resolve(query);
  NORQ_LOG_INFO("sys getaddrinfo error:%_, node:%_, service:%_", resolution.error, query.node, query.service);
  const auto finish = [&](GetAddrInfoRecord& record) {
    record.error_code = resolution.error;
    record.status = resolution.error == 0 ? kGetADDRDone : kGetADDRFail;
    record.res = std::move(resolution.endpoints);
  };
  if (Records::Get().WithPending(id, finish)) return;
  if (resolution.error != 0) {
    NORQ_LOG_INFO("getaddrinfo fail and timeout. worker_node:%_", query.node);
  } else {
    NORQ_LOG_INFO("getaddrinfo end but timeout. free worker_res0 @%_", resolution.endpoints.data());
  }
}

}  // namespace

int getaddrinfo_with_timeout(const platform::ResolveQuery& query, std::vector<platform::Endpoint>& res,
                             bool& is_timeout, uint64_t timeout_ms) {
  NORQ_SCOPE_LOG(LogLevel::kVerbose);
  GetAddrInfoRecord record{query, res};
  const Records::Outcome outcome = Records::Get().Run(record, __WorkerFunc, timeout_ms);
  if (outcome == Records::Outcome::kNoWorker) {
    NORQ_LOG_ERROR("start the thread fail, host:%_", query.node);
    return kGetAddrInfoNoWorker;
  }
  if (outcome == Records::Outcome::kTimedOut) {
    record.status = kGetADDRTimeout;
    NORQ_LOG_INFO("dns get ip status:kGetADDRTimeout item:%_", record.Text());
    is_timeout = true;
    return kGetAddrInfoTimedOut;
  }
  if (record.status == kGetADDRFail) NORQ_LOG_INFO("dns get ip status:kGetADDRFail item:%_", record.Text());
  return record.error_code;
}

}  // namespace norq
