#pragma once
// Bounded waits for work a test started on another thread with std::async.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

// Waits up to `timeout` for `task`. A task still running then would hold the test for ever (the
// future's destructor waits for it, and the task may use the test's objects), so the run ends here
// with the reason rather than hanging until ctest's time-out.
template <class T>
void awaitOrAbort(std::future<T>& task, std::chrono::milliseconds timeout, const char* what) {
  if (task.wait_for(timeout) == std::future_status::ready) return;
  std::fprintf(stderr, "%s did not finish within %lld ms: ending the test run\n", what,
               static_cast<long long>(timeout.count()));
  std::fflush(stderr);
  std::abort();
}
