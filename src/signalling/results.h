#pragma once

#include <norq/result.h>

#include "protocol/base_records.h"

// The results that the client makes itself, and the texts that hosts get with them.

namespace norq::signalling {

// With `transport::kEctCodec`.
inline constexpr int kErrEncode = -1110;  ///< The request could not be turned into bytes.
inline constexpr int kErrDecode = -1111;  ///< The answer could not be read.

/// The end of a task, as the transport reports it.
base::Result taskResult(int type, int code);

/// What an answer's head says: a success, or the server's refusal.
base::Result answerResult(const vantry::protocol::base::ApResponseBase& answer);

/// `error` is a number of platform/socket_error.h.
base::Result socketResult(int type, int error);

base::Result undecodableResult();
base::Result cancelledResult();
base::Result noServerResult();

/// `failure` with the text that the sender of a service message gets for its code, if the code has one.
base::Result withServiceText(base::Result failure);

}  // namespace norq::signalling
