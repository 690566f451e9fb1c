#include "platform/thread_key.h"

#include <pthread.h>

namespace norq::platform {

ThreadKey::ThreadKey() {
  if (pthread_key_t key = 0; ::pthread_key_create(&key, nullptr) == 0) key_ = key;
}

ThreadKey::~ThreadKey() {
  if (key_) ::pthread_key_delete(*key_);
}

void* ThreadKey::Get() const { return key_ ? ::pthread_getspecific(*key_) : nullptr; }

bool ThreadKey::Set(void* value) { return key_ && ::pthread_setspecific(*key_, value) == 0; }

}  // namespace norq::platform
