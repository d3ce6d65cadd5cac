// The interface between the real-time test and its preloaded interposer: the test opens a window
// around each processing call on its thread; the interposer counts the calls that thread makes to
// the functions it stands in front of, by kind. The test finds these functions with dlsym, so that
// it can tell when the interposer is missing.
#pragma once

extern "C" {
enum {
    varnix_rt_allocation,  // malloc and its relatives, free
    varnix_rt_lock,        // mutexes, read-write and spin locks, waits on conditions and semaphores
    varnix_rt_sleep,       // sleeps and yields
    varnix_rt_blocking,    // file and descriptor I/O, raw system calls
    varnix_rt_kinds
};
void varnix_rt_open_window();
void varnix_rt_close_window();
long varnix_rt_count(int kind);
void varnix_rt_reset();
}
