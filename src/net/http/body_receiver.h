#pragma once

#include <cstddef>

#include "runtime/auto_buffer.h"

namespace norq::http {

/// Takes the body of a message from the parser. By itself it only counts; an override calls it.
class BodyReceiver {
 public:
  virtual ~BodyReceiver() = default;

  virtual void OnBodyData(const void* /*bytes*/, size_t length) { received_length_ += length; }
  /// Called once, and only for a complete body.
  virtual void OnBodyEnd() {}

  size_t ReceivedLength() const { return received_length_; }

 private:
  size_t received_length_ = 0;
};

/// Writes the body at the position of a buffer that outlives it.
class MemoryBodyReceiver : public BodyReceiver {
 public:
  explicit MemoryBodyReceiver(AutoBuffer& body) : body_(body) {}

  void OnBodyData(const void* bytes, size_t length) override {
    BodyReceiver::OnBodyData(bytes, length);
    body_.WriteAndAdvance(bytes, length);
  }

 private:
  AutoBuffer& body_;
};

}  // namespace norq::http
