#include "net/http/message_composer.h"

#include <algorithm>

#include "log/log.h"
#include "net/http/text_search.h"

namespace norq::http {
namespace {

/// No control character but the tab.
bool StaysOnItsLine(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](unsigned char c) { return (c < ' ' && c != '\t') || c == 0x7f; });
}

bool IsOneWord(std::string_view text) { return StaysOnItsLine(text) && text.find_first_of(" \t") == text.npos; }

bool IsFieldName(std::string_view text) { return !text.empty() && IsOneWord(text) && text.find(':') == text.npos; }

}  // namespace

bool MessageComposer::WriteHead(AutoBuffer& out) const {
  if (headers_.size() == 0) return false;
  if (!PartsStayInPlace()) {
    // The part is not named: it may be a credential, and could forge a line of the log as well.
    NORQ_LOG_ERROR("http head refused, illegal character in the first line or a field");
    return false;
  }
  out.WriteAndAdvance(response_ ? status_line_.Serialize() : request_line_.Serialize());
  out.WriteAndAdvance(headers_.Serialize());
  out.WriteAndAdvance(kCrlf);
  return true;
}

bool MessageComposer::PartsStayInPlace() const {
  const auto is_sound = [](const auto& field) { return IsFieldName(field.first) && StaysOnItsLine(field.second); };
  return (response_ ? StaysOnItsLine(status_line_.reason) : IsOneWord(request_line_.url)) &&
         std::all_of(headers_.begin(), headers_.end(), is_sound);
}

}  // namespace norq::http
