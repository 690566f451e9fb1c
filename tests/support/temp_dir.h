#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace norq::test {

/// A new, empty directory that goes, with all in it, when the object does. It lies in the folder of the test program's
/// `TempRoot` when there is one.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return std::filesystem::path(path_) / name; }

 private:
  std::string path_;
};

/// A folder of the system's temporary folder in which the test program, and each process that it starts, makes its
/// `TempDir`s. A death test's child leaves by an exit that runs no destructor, and a child may be killed; the program
/// removes what they made when the root goes. Made before any thread starts; a process that finds its parent's root
/// makes none of its own.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

 private:
  std::optional<std::filesystem::path> owned_;
};

}  // namespace norq::test
