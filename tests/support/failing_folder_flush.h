#pragma once

#include <atomic>

// While set, flushing a folder fails as a failing disk makes it fail; files flush as usual.
// A test program that uses this flag links the stand-in for the C library's `fsync` with it.
extern std::atomic<bool> g_fail_folder_flush;
