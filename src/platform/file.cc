#include "platform/file.h"

#include <unistd.h>

#include <array>

#include "platform/write_signals.h"

namespace norq::platform {

void FileCloser::operator()(std::FILE* file) const { std::fclose(file); }

UniqueFile utf8_fopen(const std::string& path, std::string_view mode) {
  UniqueFile file(std::fopen(path.c_str(), (std::string(mode) + 'e').c_str()));
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

bool WriteAll(std::FILE& file, std::string_view bytes) {
  return bytes.empty() || WriteWithoutSignals([&] { return std::fwrite(bytes.data(), bytes.size(), 1, &file) == 1; });
}

bool TruncateFile(std::FILE& file, int64_t length) {
  return WriteWithoutSignals([&] { return ::ftruncate(::fileno(&file), length) == 0; });
}

std::optional<std::string> ReadFile(const std::string& path) {
  const UniqueFile file = utf8_fopen(path, "rb");
  if (!file) return std::nullopt;

  std::string content;
  std::array<char, 16384> chunk;
  size_t count = 0;
  do {
    count = std::fread(chunk.data(), 1, chunk.size(), file.get());
    content.append(chunk.data(), count);
  } while (count == chunk.size());
  if (std::ferror(file.get()) != 0) return std::nullopt;
  return content;
}

bool ReplaceFile(const std::string& path, std::string_view content) {
  // The thread id keeps concurrent writers apart, whichever process they are in.
  const std::string draft_path = path + '.' + std::to_string(::gettid()) + ".tmp";
  UniqueFile draft = utf8_fopen(draft_path, "wb");
  if (!draft) return false;

  const bool replaced = WriteAll(*draft, content) && std::fclose(draft.release()) == 0 &&
                        std::rename(draft_path.c_str(), path.c_str()) == 0;
  if (!replaced) std::remove(draft_path.c_str());
  return replaced;
}

}  // namespace norq::platform
