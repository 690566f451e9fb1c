/*
 * Measures log statements in two ways: the time of one that is logged, and the side effects of
 * those below the logged level. Google Benchmark does the timing inside a session from
 * `LinesLoggedBy`, and the lines that come out of it go through bare zlib to give the floor. The
 * side effects are the calling thread's allocations plus the arguments that were evaluated.
 */
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocations.h"
#include "figures.h"
#include "floors.h"
#include "log/log.h"
#include "logged_session.h"

namespace norq::bench {
namespace {

constexpr auto& kLogTag = transport::kLogTag;
constexpr int kStatements = 20'000;

// Stands in for the console reporter, so that nothing is printed and the time can be read back.
class TimeKeeper final : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context& /*context*/) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override { micros_ = runs.front().GetAdjustedRealTime(); }

  double micros() const { return micros_; }

 private:
  double micros_ = 0;
};

double MicrosPerStatement(void (*statements)(benchmark::State&)) {
  // The fixed count makes the benchmark log exactly `kStatements` lines, the number by which
  // `TimeLine` divides zlib's time.
  benchmark::RegisterBenchmark("statement", statements)->Iterations(kStatements)->Unit(benchmark::kMicrosecond);
  TimeKeeper keeper;
  benchmark::RunSpecifiedBenchmarks(&keeper);
  // The registry is global and this runs once per sample, so an entry left behind would run again
  // in the next one and log extra lines.
  benchmark::ClearRegisteredBenchmarks();
  return keeper.micros();
}

/// The link's line for a packet that it has received, which is about as long as a request's lines are on average.
void LogPackets(benchmark::State& state) {
  constexpr int kSocket = 9;
  constexpr int kCmdId = 3075;
  constexpr int kLength = 172;
  uint32_t taskid = 0;
  for ([[maybe_unused]] const auto iteration : state) {
    NORQ_LOG_INFO("task socket recv sock:%_, pack recv %_ taskid:%_, cmdid:%_, %_, packlen:(%_/%_)", kSocket, "finish",
                  ++taskid, kCmdId, "", kLength, kLength);
  }
}

Sample TimeLine(const std::string& lbs_address) {
  double micros = 0;
  const std::string lines = LinesLoggedBy(lbs_address, [&](Session&) { micros = MicrosPerStatement(LogPackets); });
  // `micros` is per statement already, while zlib's time is for all the lines: 30,000 us for
  // 20,000 lines make a floor of 1.5 us.
  return {micros, ZlibMicros(lines) / kStatements};
}

/// The allocations and evaluated arguments of each kind of statement, at a level that the service does not log.
double SideEffectsBelowThreshold() {
  size_t evaluations = 0;
  const size_t allocations_before = AllocationCount();
  {
    // Each statement that evaluates its argument raises the result by one. The enclosing block
    // ends before the allocations are read, so that whatever the scope statement and the group do
    // on destruction is counted too.
    NORQ_LOG_VERBOSE("evaluations:%_", ++evaluations);
    NORQ_LOG_PRINTF(LogLevel::kVerbose, "evaluations:%zu", ++evaluations);
    NORQ_SCOPE_LOG(LogLevel::kVerbose, "evaluations:%_", ++evaluations);
    LogRecord group = NORQ_LOG_GROUP();
    NORQ_LOG_INTO(group, LogLevel::kVerbose, "evaluations:%_", ++evaluations);
  }
  return static_cast<double>(AllocationCount() - allocations_before + evaluations);
}

}  // namespace

void AddLogStatements(const std::string& lbs_address, Table& table) {
  const Sample line = MedianOfFive([&] { return TimeLine(lbs_address); });
  table.Add({"log line, statement to cache (zlib)", "us", line, 0.8});

  Sample effects;
  LinesLoggedBy(lbs_address, [&](Session&) { effects.value = SideEffectsBelowThreshold(); });
  // With no floor and a limit of 0, a single allocation or evaluation makes the figure fail.
  table.Add({"allocations and evaluations below the threshold", "", effects, 0});
}

}  // namespace norq::bench
