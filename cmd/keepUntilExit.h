// Handing large decoded answers to the end of the process.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelv::cmd {

// Keeps the value alive until the process ends. One command runs per process and ends right
// after its handler, and the system takes the memory back at once; freeing a decoded list of
// a hundred thousand objects node by node instead costs about as much as decoding it.
// For the few handlers whose answers can be that large (the listings).
template <typename Value>
void keepUntilExit(Value&& value) {
  // Reachable from a static for as long as the process runs, so leak checkers stay quiet.
  static auto* kept = new std::vector<std::shared_ptr<void>>();
  kept->push_back(std::make_shared<std::decay_t<Value>>(std::forward<Value>(value)));
}

}  // namespace kelv::cmd
