/*
 * Makes uniquely named directories and removes them with their contents; an environment variable
 * carries the root's path from TempRoot to later TempDirs, here and in child processes, which
 * inherit it.
 */
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace norq::test {
namespace {

namespace fs = std::filesystem;

constexpr char kRootVariable[] = "NORQ_TEST_TEMP_ROOT";

std::string MakeDirectoryIn(const fs::path& parent) {
  // mkdtemp overwrites the six X's in place, so this string is the template before the call and
  // the result after it.
  std::string path = parent / "norq-XXXXXX";
  if (mkdtemp(path.data()) == nullptr) throw std::system_error(errno, std::generic_category(), path);
  return path;
}

}  // namespace

TempDir::TempDir() {
  const char* const root = std::getenv(kRootVariable);
  path_ = MakeDirectoryIn(root != nullptr ? fs::path(root) : fs::temp_directory_path());
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

TempRoot::TempRoot() {
  if (std::getenv(kRootVariable) != nullptr) return;
  owned_ = MakeDirectoryIn(fs::temp_directory_path());
  setenv(kRootVariable, owned_->c_str(), /*overwrite=*/1);
}

TempRoot::~TempRoot() {
  if (!owned_) return;
  unsetenv(kRootVariable);
  std::error_code ignored;
  fs::remove_all(*owned_, ignored);
}

}  // namespace norq::test
