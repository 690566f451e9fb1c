// The program behind scripts/bench. docs/performance.md explains the figures.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string_view>

#include "figures.h"
#include "platform/file.h"
#include "support/child_process.h"

namespace norq::bench {
namespace {

struct Group {
  std::string_view name;
  void (*add)(const std::string& lbs_address, Table& table);
};

// `Measure` runs the groups in this order, whatever the order of the arguments.
constexpr std::array<Group, 6> kGroups = {{
    {"round-trip", AddRoundTrip},
    {"in-flight", AddRequestsInFlight},
    {"push", AddPushes},
    {"response", AddLargeResponse},
    {"log", AddLogStatements},
    {"footprint", AddFootprint},
}};

// Throws the usage text, which lists the names of the groups, unless `name` is one of them.
void RequireGroup(std::string_view name) {
  if (std::ranges::count(kGroups, name, &Group::name) != 0) return;
  std::string usage = "usage: norq_bench [--check]";
  for (const Group& group : kGroups) usage.append(" [").append(group.name).append("]");
  throw std::invalid_argument(usage);
}

/// Keeps the line that the library prints at every login out of the table.
platform::UniqueFile TakeStandardOutput() {
  // The duplicate has to be made before `freopen` points stdout at /dev/null. It still leads to
  // the original output, and the table is written through it.
  platform::UniqueFile out(fdopen(dup(STDOUT_FILENO), "w"));
  if (!out || std::freopen("/dev/null", "w", stdout) == nullptr) throw std::runtime_error("no standard output");
  return out;
}

/// Measures the named groups, or all when none is named. Returns whether every figure holds.
bool Measure(const std::set<std::string_view>& names) {
  // A misspelt name thus fails before the servers start and before anything is measured.
  std::ranges::for_each(names, RequireGroup);
  test::ChildProcess servers({SERVERS_PROGRAM});
  if (!servers.AwaitOutput("\n")) throw std::runtime_error("the servers did not start");
  // The servers' first line is the LBS address, which ends before the line feed.
  const std::string lbs_address = servers.output().substr(0, servers.output().find('\n'));

  // The table keeps a reference to this stream, so `out` is declared first and outlives it.
  const platform::UniqueFile out = TakeStandardOutput();
  Table table(*out);
  for (const Group& group : kGroups) {
    if (names.empty() || names.contains(group.name)) group.add(lbs_address, table);
  }
  return table.Finish();
}

}  // namespace
}  // namespace norq::bench

int main(int argc, char** argv) try {
  // The set drops duplicates, so a group that is named twice is measured once.
  std::set<std::string_view> arguments(argv + 1, argv + argc);
  // Erasing the flag also leaves nothing but group names for `Measure`.
  const bool check = arguments.erase("--check") != 0;
  // `Measure` comes first in the condition, so it runs with or without the flag. A missed target
  // changes the exit code only with `--check`.
  return norq::bench::Measure(arguments) || !check ? EXIT_SUCCESS : EXIT_FAILURE;
} catch (const std::exception& error) {
  std::cerr << error.what() << '\n';
  return EXIT_FAILURE;
}
