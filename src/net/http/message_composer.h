#pragma once

#include "net/http/first_line.h"
#include "net/http/header_table.h"
#include "runtime/auto_buffer.h"

namespace norq::http {

/// Writes the head of a request or of a response. The caller appends the body.
class MessageComposer {
 public:
  explicit MessageComposer(bool response = false) : response_(response) {}

  RequestLine& RequestLineRef() { return request_line_; }
  StatusLine& StatusLineRef() { return status_line_; }
  HeaderTable& HeaderTableRef() { return headers_; }

  /// Writes the first line, the fields and the blank line at the position of `out`.
  ///
  /// False, with nothing written, when there is no field, or when the url, the reason or a field holds a character that
  /// would end it early and so let it pose as another part of the head. No body may be sent then either.
  [[nodiscard]] bool WriteHead(AutoBuffer& out) const;

 private:
  bool PartsStayInPlace() const;

  bool response_;
  StatusLine status_line_;
  RequestLine request_line_;
  HeaderTable headers_;
};

}  // namespace norq::http
