#pragma once

// The process-wide events. A slot runs on the thread that fires its signal.

#include <cstdint>

#include <boost/signals2/signal.hpp>

namespace norq::baseevent {

boost::signals2::signal<void()>& CreateSignal();
boost::signals2::signal<void()>& DestroySignal();
boost::signals2::signal<void()>& CrashSignal();
boost::signals2::signal<void(int code)>& CrashWithCodeSignal();
boost::signals2::signal<void(bool foreground)>& ForegroundSignal();
boost::signals2::signal<void()>& NetworkChangeSignal();
/// Fired by the links, on their own threads, after each read and write.
boost::signals2::signal<void(const char* tag, int64_t sent, int64_t received)>& NetworkDataChangeSignal();

void NotifyCreate();
void NotifyDestroy();
void NotifyForeground(bool foreground);

}  // namespace norq::baseevent
