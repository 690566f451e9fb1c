#pragma once

#include <functional>
#include <memory>

#include "runtime/lock.h"
#include "runtime/no_destructor.h"

namespace norq {

template <class T = void>
class SharedSingleton;

/// The release-all list.
template <>
class SharedSingleton<void> {
 public:
  static void AddReleaser(std::function<void()> releaser);
  /// Runs the releasers in the order in which they were added, with no lock held, and forgets them.
  static void DestroyAll();
};

/// The process-wide instance of `T`, for any thread. An instance that is still held at exit is not destroyed.
///
/// `T` is default-constructed and deleted; a `T` with a static `__Release(T*)` is handed to that instead.
template <class T>
class SharedSingleton {
 public:
  /// Creates the instance on first use. `T`'s constructor may fetch other singletons, but not its own.
  static std::shared_ptr<T> Get() {
    if (std::shared_ptr<T> instance = Load()) return instance;
    const LockGuard lifecycle_lock(state().lifecycle_mutex);
    if (std::shared_ptr<T> instance = Load()) return instance;
    std::shared_ptr<T> instance(new T, DeleteInstance);
    Exchange(instance);
    return instance;
  }

  /// Never creates, and never waits for a construction.
  static std::weak_ptr<T> GetWeak() {
    const LockGuard lock(state().pointer_mutex);
    return state().instance;
  }

  /// Lets go of the instance, which lives on while anybody holds it. The next `Get` creates a new one.
  static void Destroy() {
    // Dropped after the lock: the release may wait for a thread that needs it.
    std::shared_ptr<T> released;
    const LockGuard lifecycle_lock(state().lifecycle_mutex);
    released = Exchange(nullptr);
  }

 private:
  struct State {
    SysMutex lifecycle_mutex;
    SysMutex pointer_mutex;
    std::shared_ptr<T> instance;
  };

  static State& state() {
    static NoDestructor<State> state;
    return *state;
  }

  static std::shared_ptr<T> Load() {
    const LockGuard lock(state().pointer_mutex);
    return state().instance;
  }

  static std::shared_ptr<T> Exchange(std::shared_ptr<T> instance) {
    const LockGuard lock(state().pointer_mutex);
    state().instance.swap(instance);
    return instance;
  }

  static void DeleteInstance(T* instance) {
    if constexpr (requires { T::__Release(instance); }) {
      T::__Release(instance);
    } else {
      delete instance;
    }
  }
};

}  // namespace norq
