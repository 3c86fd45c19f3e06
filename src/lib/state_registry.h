#pragma once
// The shared state objects: one object per type for the life of the program, registered once
// at start and handed to every command that asks for that type.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace tavrino {

class StateRegistry {
 public:
  // Registering a type twice is a programming error: the program stops.
  template <class T>
  T& manage(std::unique_ptr<T> object) {
    for (const auto& entry : entries_) {
      if (entry.type == std::type_index(typeid(T))) {
        std::fprintf(stderr, "state type registered twice: %s\n", typeid(T).name());
        std::abort();
      }
    }
    T& ref = *object;
    entries_.push_back({std::type_index(typeid(T)),
                        std::shared_ptr<void>(object.release(), [](void* p) { delete static_cast<T*>(p); })});
    return ref;
  }

  // The registered object; the program stops when the type was never registered.
  template <class T>
  T& state() const {
    for (const auto& entry : entries_) {
      if (entry.type == std::type_index(typeid(T))) return *static_cast<T*>(entry.object.get());
    }
    std::fprintf(stderr, "state type not registered: %s\n", typeid(T).name());
    std::abort();
  }

  std::vector<std::type_index> registration_order() const {
    std::vector<std::type_index> out;
    for (const auto& entry : entries_) out.push_back(entry.type);
    return out;
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> object;
  };
  std::vector<Entry> entries_;
};

}  // namespace tavrino
