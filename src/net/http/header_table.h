#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace norq::http {

inline constexpr char kHost[] = "Host";
inline constexpr char kAccept[] = "Accept";
inline constexpr char kUserAgent[] = "User-Agent";
inline constexpr char kCacheControl[] = "Cache-Control";
inline constexpr char kConnection[] = "Connection";
inline constexpr char kProxyConnection[] = "Proxy-Connection";
inline constexpr char kProxyAuthorization[] = "Proxy-Authorization";
inline constexpr char kContentType[] = "Content-Type";
inline constexpr char kContentLength[] = "Content-Length";
inline constexpr char kTransferEncoding[] = "Transfer-Encoding";
inline constexpr char kContentEncoding[] = "Content-Encoding";
inline constexpr char kAcceptEncoding[] = "Accept-Encoding";
inline constexpr char kContentRange[] = "Content-Range";
inline constexpr char kRange[] = "Range";
inline constexpr char kLocation[] = "Location";
inline constexpr char kReferer[] = "Referer";
inline constexpr char kServer[] = "Server";

inline constexpr char kChunked[] = "chunked";
inline constexpr char kClose[] = "close";
inline constexpr char kKeepAlive[] = "Keep-Alive";
inline constexpr char kAnyType[] = "*/*";
inline constexpr char kDeflate[] = "deflate";
inline constexpr char kGzip[] = "gzip";
inline constexpr char kNoCache[] = "no-cache";
inline constexpr char kOctetStream[] = "application/octet-stream";
inline constexpr char kDefaultUserAgent[] = "norq";

/// The header fields of a message: one value for each name, ordered by name without regard to letter case.
class HeaderTable {
 public:
  using NameAndValue = std::pair<std::string_view, std::string_view>;

  static constexpr NameAndValue AcceptAnyField() { return {kAccept, kAnyType}; }
  static constexpr NameAndValue NoCacheField() { return {kCacheControl, kNoCache}; }
  static constexpr NameAndValue CloseConnectionField() { return {kConnection, kClose}; }
  static constexpr NameAndValue OctetStreamTypeField() { return {kContentType, kOctetStream}; }
  static constexpr NameAndValue UserAgentField() { return {kUserAgent, kDefaultUserAgent}; }

  /// A name that is already present, in any letter case, keeps its value.
  void Insert(std::string_view name, std::string_view value);
  void Insert(NameAndValue field) { Insert(field.first, field.second); }

  /// Inserts the fields of a block of lines that end in CRLF. Lines that hold no field are skipped.
  void InsertBlock(std::string_view block);

  /// The value of the field, or null. It lives as long as the table.
  const char* Field(std::string_view name) const;

  /// The announced length of the body: 0 when there is none, -1 when `ParseLength` refuses it.
  int ParsedContentLength() const;
  bool IsConnectionClose() const;
  bool IsChunked() const;

  /// One line for each field, each with its CRLF.
  std::string Serialize() const;

  size_t size() const { return fields_.size(); }
  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  struct LessIgnoringCase {
    using is_transparent = void;
    bool operator()(std::string_view left, std::string_view right) const;
  };

  bool HasValue(std::string_view name, std::string_view value) const;

  std::map<std::string, std::string, LessIgnoringCase> fields_;
};

/// Reads a length that a peer announced: digits only, of a number below 2^31. Anything else gives -1.
int ParseLength(std::string_view digits, int base);

/// An IP text as it stands in "Host" or before a port: IPv6 in brackets.
std::string HostText(const std::string& ip);

/// The value of "Proxy-Authorization" for the Basic scheme. It is as secret as the password: never log it.
std::string BasicCredentials(std::string_view user, std::string_view password);

}  // namespace norq::http
