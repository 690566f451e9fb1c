#include "net/http/parser.h"

#include "log/log.h"
#include "runtime/text.h"

namespace norq::http {
namespace {

constexpr size_t kNotFound = std::string_view::npos;
constexpr char kLineEnd[] = "\r\n";
constexpr char kHeadEnd[] = "\r\n\r\n";
constexpr int kStatusNoContent = 204;
constexpr int kStatusNotModified = 304;

std::string_view Take(std::string_view& rest, size_t count) {
  const std::string_view taken = rest.substr(0, count);
  rest.remove_prefix(taken.size());
  return taken;
}

/// Negative when the line holds no size.
int ChunkSizeOf(std::string_view size_line) {
  std::string digits(size_line.substr(0, size_line.find(';')));
  return ParseLength(trim_spaces(digits), 16);
}

}  // namespace

ParseStatus Parser::Recv(const void* bytes, size_t length, size_t* consumed) {
  if (bytes == nullptr || length == 0) return OnEndOfInput(bytes, length);

  // With nothing kept the bytes are parsed where they lie, so a plain body is never copied here.
  std::string_view rest(static_cast<const char*>(bytes), length);
  const bool continues_kept = !kept_.empty();
  if (continues_kept) rest = kept_.append(rest);
  const size_t available = rest.size();

  while (Step(rest)) {
  }

  const size_t dropped = available - rest.size();
  if (consumed != nullptr && dropped != 0) *consumed = dropped;
  if (status_ != kParseFirstLine && status_ != kParseHeaders && status_ != kParseBody) {
    kept_.clear();
  } else if (continues_kept) {
    kept_.erase(0, dropped);
  } else {
    kept_ = rest;
  }
  return status_;
}

ParseStatus Parser::OnEndOfInput(const void* bytes, size_t length) {
  if (status_ == kParseBody && BodyRunsUntilClose()) {
    NORQ_LOG_WARN("status:%_", status_);
    EndBody();
    return status_;
  }
  if (bytes == nullptr) {
    NORQ_ASSERT_FAILED("_buffer");
    NORQ_LOG_WARN("Recv(%_, %_), status:%_", "NULL", length, status_);
  } else {
    NORQ_LOG_WARN("Recv(%_, %_), status:%_", bytes, length, status_);
  }
  if (status_ == kParseBody) status_ = kParseBodyFailed;
  return status_;
}

bool Parser::Step(std::string_view& rest) {
  switch (status_) {
    case kParseStart:
    case kParseFirstLine:
      return ReadFirstLine(rest);
    case kParseHeaders:
      return ReadHeaders(rest);
    case kParseBody:
      return framing_ == Framing::kChunks ? ReadChunk(rest) : ReadPlainBody(rest);
    default:
      return false;
  }
}

bool Parser::ReadFirstLine(std::string_view& rest) {
  const size_t end = search_.Find(rest, kLineEnd);
  if (end == kNotFound) {
    status_ = rest.size() <= kLongestFirstLine ? kParseFirstLine : kParseFirstLineFailed;
    if (status_ == kParseFirstLineFailed) NORQ_LOG_ERROR("wrong first line 8k buffer no found CRLF");
    return false;
  }
  const std::string_view line = rest.substr(0, end + kCrlf.size());
  response_ = has_prefix(line, "HTTP/");
  if (!(response_ ? status_line_.FromString(line) : request_line_.FromString(line))) {
    NORQ_LOG_ERROR("wrong first line: %0", line);
    status_ = kParseFirstLineFailed;
    return false;
  }
  rest.remove_prefix(line.size());
  status_ = kParseHeaders;
  return true;
}

bool Parser::ReadHeaders(std::string_view& rest) {
  if (rest.starts_with(kCrlf)) {
    rest.remove_prefix(kCrlf.size());
  } else if (const size_t end = search_.Find(rest, kHeadEnd); end != kNotFound) {
    headers_.InsertBlock(Take(rest, end + 2 * kCrlf.size()));
  } else {
    if (rest.size() > kLongestHeaderBlock) {
      NORQ_LOG_ERROR("wrong header fields 128k buffer no found CRLFCRLF");
      status_ = kParseHeadersFailed;
    }
    return false;
  }
  BeginBody();
  return true;
}

bool Parser::MayCarryBody() const {
  if (!response_) return true;
  const int code = status_line_.status_code;
  const bool informational = code / 100 == 1;
  const bool tunnel = request_method_ == kConnect && code / 100 == 2;
  return !informational && code != kStatusNoContent && code != kStatusNotModified && request_method_ != kHead &&
         !tunnel;
}

void Parser::BeginBody() {
  status_ = kParseBody;
  if (!MayCarryBody()) {
    EndBody();
  } else if (headers_.IsChunked()) {
    framing_ = Framing::kChunks;
  } else if (response_ && headers_.Field(kContentLength) == nullptr) {
    framing_ = Framing::kUntilClose;
  } else if (const int length = headers_.ParsedContentLength(); length >= 0) {
    content_length_ = static_cast<size_t>(length);
  } else {
    status_ = kParseBodyFailed;
  }
}

bool Parser::ReadChunk(std::string_view& rest) {
  if (chunk_start_ == 0) {
    const size_t end = search_.Find(rest, kLineEnd);
    if (end == kNotFound) return false;
    const int size = ChunkSizeOf(rest.substr(0, end));
    if (size < 0) {
      status_ = kParseBodyFailed;
      return false;
    }
    chunk_start_ = end + kCrlf.size();
    chunk_size_ = static_cast<size_t>(size);
  }
  if (chunk_size_ == 0) return ReadLastChunk(rest);

  const size_t data_end = chunk_start_ + chunk_size_;
  if (rest.size() < data_end + kCrlf.size()) return false;
  if (!rest.substr(data_end).starts_with(kCrlf)) {
    status_ = kParseBodyFailed;
    return false;
  }
  bodyreceiver_->OnBodyData(rest.data() + chunk_start_, chunk_size_);
  rest.remove_prefix(data_end + kCrlf.size());
  chunk_start_ = 0;
  return true;
}

// The message ends with the line after the last chunk, be that the blank line or the first trailer.
bool Parser::ReadLastChunk(std::string_view& rest) {
  const size_t end = search_.Find(rest.substr(chunk_start_), kLineEnd);
  if (end == kNotFound) return false;
  rest.remove_prefix(chunk_start_ + end + kCrlf.size());
  EndBody();
  return false;
}

bool Parser::ReadPlainBody(std::string_view& rest) {
  const size_t received = bodyreceiver_->ReceivedLength();
  const size_t wanted = BodyRunsUntilClose() ? rest.size() : content_length_ - received;
  if (rest.size() > wanted) {
    NORQ_LOG_WARN("recv len bigger than contentlen, (%_, %_, %_)", rest.size(), received, content_length_);
  }
  const std::string_view data = Take(rest, wanted);
  if (!data.empty()) bodyreceiver_->OnBodyData(data.data(), data.size());
  if (!BodyRunsUntilClose() && data.size() == wanted) EndBody();
  return false;
}

void Parser::EndBody() {
  status_ = kParseDone;
  bodyreceiver_->OnBodyEnd();
}

}  // namespace norq::http
