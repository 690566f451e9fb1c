// Prints the text of a log file, a cache file, or a directory's log files followed by what its cache still holds.

#include <filesystem>
#include <iostream>

#include "platform/file.h"
#include "support/log_reader.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: read_log FILE|DIRECTORY [server's private key, 64 hexadecimal digits]\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::string private_key = argc > 2 ? argv[2] : "";

  norq::test::LogContent content;
  if (std::error_code ignored; std::filesystem::is_directory(path, ignored)) {
    content = norq::test::ReadLogDirectoryWithCaches(path, private_key);
  } else if (const auto bytes = norq::platform::ReadFile(path)) {
    content = path.ends_with(".mmap3") ? norq::test::ParseCache(*bytes, private_key)
                                       : norq::test::ParseLog(*bytes, private_key);
  } else {
    std::cerr << "cannot read " << path << '\n';
    return 1;
  }

  std::cout << content.Text();
  if (content.Intact()) return 0;
  std::cerr << "some of the log is damaged, or encrypted with another key\n";
  return 1;
}
