// Shared state objects registered once at setup and reached by type from every thread.
#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace tilora {

class ManagedState {
 public:
  // Any thread. Registers `value` under its type; a second registration of a type is ignored
  // and returns false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return items_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // Any thread. The registered object, or null when none is (yet) registered.
  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(std::type_index(typeid(T)));
    if (it == items_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> items_;
};

}  // namespace tilora
