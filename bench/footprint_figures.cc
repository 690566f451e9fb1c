/*
 * Runs the footprint program as a child process and turns the four numbers on its last line of
 * output into three rows of the table.
 */
#include <chrono>
#include <sstream>
#include <stdexcept>

#include "figures.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace norq::bench {

void AddFootprint(const std::string& lbs_address, Table& table) {
  constexpr std::chrono::minutes kTimeLimit{5};
  constexpr double kKibPerMib = 1024;

  const test::TempDir directory;
  test::ChildProcess host({FOOTPRINT_PROGRAM, lbs_address, directory.path()});
  if (host.Wait(kTimeLimit) != 0) throw std::runtime_error("the footprint program failed");
  double wake_ups = 0;
  double logged_in_kib = 0;
  double first_kib = 0;
  double further_kib = 0;
  // Without any line feed, `rfind` gives npos, and npos + 1 wraps to 0, so the whole output is
  // read.
  std::istringstream last_line(host.output().substr(host.output().rfind('\n') + 1));
  if (!(last_line >> wake_ups >> logged_in_kib >> first_kib >> further_kib)) {
    throw std::runtime_error("the footprint program gave no figures");
  }

  table.Add({"wake-ups in 5 idle seconds", "", {wake_ups}, 0});
  table.Add({"resident memory, logged in", "MiB", {logged_in_kib / kKibPerMib}, 16});
  // Growth from 20,480 to 21,504 KiB is 1 MiB, which still holds.
  table.Add({"its growth from 10,000 to 110,000 requests", "MiB", {(further_kib - first_kib) / kKibPerMib}, 1});
}

}  // namespace norq::bench
