#pragma once

namespace norq::transport {

/// The `line` of `LongLink::OnNetworkReport`.
enum ReportPlace : int {
  kPlaceCandidateFailed = 78,
  kPlaceVerifyFailed = 109,
  kPlaceIdentified = 310,
  kPlaceLinkError = 340,
  kPlaceConnected = 353,
  kPlaceCandidateOvertaken = 530,
};

}  // namespace norq::transport
