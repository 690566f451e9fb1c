#include "app/base_event.h"

#include "runtime/no_destructor.h"

namespace norq::baseevent {
namespace {

using boost::signals2::signal;

struct Signals {
  signal<void()> create;
  signal<void()> destroy;
  signal<void()> crash;
  signal<void(int)> crash_with_code;
  signal<void(bool)> foreground;
  signal<void()> network_change;
  signal<void(const char*, int64_t, int64_t)> network_data_change;
};

Signals& signals() {
  static NoDestructor<Signals> signals;
  return *signals;
}

}  // namespace

signal<void()>& CreateSignal() { return signals().create; }
signal<void()>& DestroySignal() { return signals().destroy; }
signal<void()>& CrashSignal() { return signals().crash; }
signal<void(int)>& CrashWithCodeSignal() { return signals().crash_with_code; }
signal<void(bool)>& ForegroundSignal() { return signals().foreground; }
signal<void()>& NetworkChangeSignal() { return signals().network_change; }
signal<void(const char*, int64_t, int64_t)>& NetworkDataChangeSignal() { return signals().network_data_change; }

void NotifyCreate() { CreateSignal()(); }
void NotifyDestroy() { DestroySignal()(); }
void NotifyForeground(bool foreground) { ForegroundSignal()(foreground); }

}  // namespace norq::baseevent
