#pragma once

#include <cstddef>
#include <string_view>

// Clang 14 mishandles a consteval call inside a template.
#if defined(__clang__) && __clang_major__ < 15
#define NORQ_CONSTEVAL constexpr
#else
#define NORQ_CONSTEVAL consteval
#endif

namespace norq {

/// The part of `path` after its last backslash or, without one, its last slash; all of it when nothing follows.
constexpr std::string_view log_base_name(std::string_view path) {
  size_t separator = path.rfind('\\');
  if (separator == std::string_view::npos) separator = path.rfind('/');
  if (separator == std::string_view::npos || separator + 1 == path.size()) return path;
  return path.substr(separator + 1);
}

/// Where a statement stands. The texts are literals.
struct SourceSite {
  std::string_view file;
  std::string_view function;
  int line = 0;
};

namespace detail {

/// Cuts the compiler's signature of a function, or of a lambda inside it, down to the function's qualified name.
constexpr std::string_view QualifiedName(std::string_view signature) {
  constexpr std::string_view kUnnamed = "(anonymous namespace)";
  size_t start = 0;
  int template_depth = 0;
  for (size_t i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    if (c == '<') ++template_depth;
    if (c == '>') --template_depth;
    if (template_depth > 0) continue;
    if (c == ' ' || c == '*' || c == '&') start = i + 1;
    if (c != '(') continue;
    if (!signature.substr(i).starts_with(kUnnamed)) return signature.substr(start, i - start);
    i += kUnnamed.size() - 1;
  }
  return signature;
}

NORQ_CONSTEVAL SourceSite MakeSite(const char* path, const char* signature, int line) {
  return {log_base_name(path), QualifiedName(signature), line};
}

}  // namespace detail
}  // namespace norq

/// The `SourceSite` of this line: the file's base name and the function's qualified name.
#define NORQ_SITE ::norq::detail::MakeSite(__FILE__, __PRETTY_FUNCTION__, __LINE__)
