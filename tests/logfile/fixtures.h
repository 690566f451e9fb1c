#pragma once

#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace norq::test {

// A key pair made for these tests by another tool.
inline constexpr char kServerPrivateKey[] = "0ec87b5f52770c46b796dbf31934404235d7abe26ef9c508cf5e7a1b6a8b1c79";
inline constexpr char kServerPublicKey[] =
    "518a1b40803db2dc31a2572b1456fe28c0a2df8bb9a32b857a3d7e71a99a209a"
    "0fafbfe75933806b49dfc1a459144c23a43d6f1a5840ca2fa56e845d87cba156";

/// Letters that hardly compress.
inline std::string Noise(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(length, ' ');
  for (char& c : text) c = static_cast<char>('A' + random() % 58);
  return text;
}

inline size_t CountOf(std::string_view text, std::string_view fragment) {
  size_t count = 0;
  for (size_t at = 0; (at = text.find(fragment, at)) != std::string_view::npos; at += fragment.size()) ++count;
  return count;
}

/// Sets the process's time zone for a scope. No other thread may be asking for the local time at either end.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    previous_ ? ::setenv("TZ", previous_->c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> previous_;
};

}  // namespace norq::test
