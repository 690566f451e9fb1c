// The part of a host that uses the library, as a module that plugin_loader.cc loads and unloads.

#include "signalling/hostile/host.h"

extern "C" NORQ_EXPORT void UseTheService(const char* lbs_ip, const char* directory) {
  using namespace norq::test::host;
  Create(lbs_ip, directory);
  LogIn();
  RoundTrip();
  // What the library kept of these would point into code that is gone.
  for (int i = 0; i < 100; ++i) Send("in flight");
  Service::instance()->logout([](const auto&) { Require(false, "no callback after the destroy"); });
  Service::destroy();
}
