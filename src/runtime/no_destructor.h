#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace norq {

/// Holds a static object that is never destroyed, because threads of the library may still run while the process exits.
///
///   static NoDestructor<Registry> registry;
template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... args) : object_(new (storage_) T(std::forward<Args>(args)...)) {}
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;

  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }

 private:
  alignas(T) std::byte storage_[sizeof(T)];
  T* object_;
};

}  // namespace norq
