#pragma once
// Figures a scale program reports about itself: CPU seconds, memory from /proc/self/status, and
// the median of its one-second samples.
#include <cstddef>
#include <vector>

// CPU seconds (user + system) of this process, at microsecond resolution (the tick counts in
// /proc/self/stat are too coarse for one-second samples of a mostly idle process).
double cpuSeconds();
// A /proc/self/status value in MiB ("VmRSS:", "VmHWM:"); 0 when absent.
double statusMiB(const char* key);
// 0 for no samples.
double median(std::vector<double> v);
// Bytes of heap in use (glibc mallinfo2: small blocks plus mapped ones), exact where VmRSS is not.
size_t heapInUse();
