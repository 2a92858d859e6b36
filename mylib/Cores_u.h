// Work shared by the machine's cores.
#pragma once

#include <cstddef>
#include <future>
#include <thread>

// Runs work(part, parts) for every part, parts being 1 or 2: on a machine
// with another core the second part runs on a thread of its own, else one
// part does everything.
// Each part must touch only what is its own, so that the result does not
// depend on how the work was shared.
template <class TWork>
void OnEachCore(const TWork& work) {
  if (std::thread::hardware_concurrency() < 2) {
    work(size_t{0}, size_t{1});
    return;
  }
  std::future<void> other = std::async(std::launch::async, [&] { work(size_t{1}, size_t{2}); });
  work(size_t{0}, size_t{2});
  other.get();
}
