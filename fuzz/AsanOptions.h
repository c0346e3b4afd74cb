#pragma once

// Included by the targets whose inputs go through SQLite or the file readers, which allocate
// and free many blocks per input. ASan's default quarantine keeps 256 MB of freed memory out
// of use, so every input touches fresh pages and pays five to ten times its own work for it;
// a quarantine of 8 MB still catches a use soon after a free. Freed memory stays with the
// allocator rather than going back to the system: each return is a call that flushes every
// core's page tables and the next input faults the pages in again, a tenth of an input's time.
//
// A target may add options of its own in QYR_FUZZ_ASAN_OPTIONS (":name=value...") before it
// includes this file.
#ifndef QYR_FUZZ_ASAN_OPTIONS
#define QYR_FUZZ_ASAN_OPTIONS ""
#endif
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options()
{
    return "quarantine_size_mb=8:allocator_release_to_os_interval_ms=-1" QYR_FUZZ_ASAN_OPTIONS;
}
