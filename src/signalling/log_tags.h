#pragma once

namespace norq::signalling {

inline constexpr char kApClientLogTag[] = "norq::signalling::apclient";
inline constexpr char kLbsLogTag[] = "norq::signalling::login";
inline constexpr char kServiceClientLogTag[] = "norq::signalling::apserviceclient";
inline constexpr char kServiceLogTag[] = "signalling::serviceprivate";

}  // namespace norq::signalling
