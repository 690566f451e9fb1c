#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "net/http/body_receiver.h"
#include "net/http/first_line.h"
#include "net/http/header_table.h"
#include "net/http/text_search.h"

namespace norq::http {

/// A parser only moves forward; the failures and `kParseDone` are final.
enum ParseStatus {
  kParseStart = 0,
  kParseFirstLine = 1,
  kParseFirstLineFailed = 2,
  kParseHeaders = 3,
  kParseHeadersFailed = 4,
  kParseBody = 5,
  kParseBodyFailed = 6,
  kParseDone = 7,
};

/// Reads one HTTP/1.x request or response from pieces of any size. It never allocates for an announced length.
///
/// The body is framed as RFC 9112 section 6.3 has it: a response that says neither "Content-Length" nor chunked
/// coding runs until the close, a request that says neither has no body, and a response that cannot carry one (1xx,
/// 204, 304, an answer to HEAD, or a 2xx to CONNECT) is done with its head.
class Parser {
 public:
  static constexpr size_t kLongestFirstLine = 8 * 1024;
  static constexpr size_t kLongestHeaderBlock = 128 * 1024;

  /// `receiver` is not null.
  explicit Parser(std::unique_ptr<BodyReceiver> receiver = std::make_unique<BodyReceiver>())
      : bodyreceiver_(std::move(receiver)) {}

  /// Names the request that the response answers, which decides for some whether they carry a body.
  void RespondsTo(RequestMethod method) { request_method_ = method; }

  /// Parses the next bytes; no bytes mean `RecvEnd`. When the call gets any further, `consumed` receives the number of
  /// bytes that it finished with, those kept from earlier calls included. Bytes beyond the message are ignored.
  ParseStatus Recv(const void* bytes, size_t length, size_t* consumed = nullptr);
  ParseStatus Recv(std::string_view bytes) { return bytes.empty() ? RecvEnd() : Recv(bytes.data(), bytes.size()); }

  /// The peer has closed. That ends a body which runs until the close and fails any other; an unfinished head keeps its
  /// status.
  ParseStatus RecvEnd() { return Recv("", 0); }

  bool FirstLineDone() const { return status_ > kParseFirstLineFailed; }
  /// Known once the head is done.
  bool BodyRunsUntilClose() const { return framing_ == Framing::kUntilClose; }

  /// Which of the two first lines is filled.
  bool IsResponse() const { return response_; }
  const StatusLine& StatusLineRef() const { return status_line_; }
  const RequestLine& RequestLineRef() const { return request_line_; }
  const HeaderTable& HeaderTableRef() const { return headers_; }

 private:
  enum class Framing { kLength, kChunks, kUntilClose };

  ParseStatus OnEndOfInput(const void* bytes, size_t length);

  // Each step takes what it is done with from the front of `rest`, and answers whether another step may follow.
  bool Step(std::string_view& rest);
  bool ReadFirstLine(std::string_view& rest);
  bool ReadHeaders(std::string_view& rest);
  bool ReadChunk(std::string_view& rest);
  bool ReadLastChunk(std::string_view& rest);
  bool ReadPlainBody(std::string_view& rest);

  bool MayCarryBody() const;
  void BeginBody();
  void EndBody();

  ParseStatus status_ = kParseStart;
  std::string kept_;  ///< The bytes of a line, block or chunk that is not complete yet.
  ResumedSearch search_;
  bool response_ = true;
  RequestMethod request_method_ = kUnknownMethod;
  StatusLine status_line_;
  RequestLine request_line_;
  HeaderTable headers_;
  Framing framing_ = Framing::kLength;
  size_t content_length_ = 0;
  size_t chunk_start_ = 0;  ///< Where the data of the kept chunk begin; 0 until its size line is complete.
  size_t chunk_size_ = 0;
  std::unique_ptr<BodyReceiver> bodyreceiver_;
};

}  // namespace norq::http
