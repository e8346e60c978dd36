// A value that lives under its own mutex: it can only be reached through a Lock, so each field
// shared between threads is guarded by exactly one mutex, and the code shows where it is held.
#pragma once

#include <mutex>
#include <utility>

namespace tilora {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    friend class Guarded;
    Lock(std::mutex& mutex, T& value) : lock_(mutex), value_(&value) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the mutex is free; the value stays locked while the Lock lives. Any thread.
  Lock lock() { return Lock(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_;
};

}  // namespace tilora
