#pragma once

#include <atomic>

namespace k42::platform {

// QThread::wait orders everything a thread did before what follows the wait, but it waits on futexes that
// ThreadSanitizer cannot see, since Qt is not built with it: the deletes after the wait then look like races
// with the thread's last reads. A thread whose function ends with Mark(), and a waiter that calls Seen() once
// the wait has returned, state that same order where the checker sees it. Reset before each start.
class ThreadEnd {
  public:
    void Reset() { ended_.store(false, std::memory_order_relaxed); }
    void Mark() { ended_.store(true, std::memory_order_release); }
    // Whether the thread has marked its end.
    bool Seen() const { return ended_.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> ended_{false};
};

}  // namespace k42::platform
