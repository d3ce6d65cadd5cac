// Preloaded into the real-time test (LD_PRELOAD): stands in front of the C library's allocation,
// locking, sleeping and blocking I/O functions and counts every call made on a thread while that
// thread has its processing window open. The plug-in links its C++ runtime statically, but that
// runtime's operator new still calls malloc here, and every lock or sleep ends in these functions.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>

#include "tests/support/realtime_window.h"

extern "C" {
// glibc's own entry points: calling them directly avoids asking dlsym, which may allocate.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

thread_local bool windowOpen __attribute__((tls_model("initial-exec"))) = false;
std::atomic<long> counts[varnix_rt_kinds];

inline void note(int kind) {
    if (windowOpen) counts[kind].fetch_add(1, std::memory_order_relaxed);
}

// The next definition of a function after this library's, looked up once.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define VARNIX_FORWARD(kind, ret, name, params, args)        \
    extern "C" ret name params {                             \
        note(kind);                                          \
        static const auto real = next<ret(*) params>(#name); \
        return real args;                                    \
    }

extern "C" {

void varnix_rt_open_window() { windowOpen = true; }
void varnix_rt_close_window() { windowOpen = false; }
long varnix_rt_count(int kind) { return counts[kind].load(std::memory_order_relaxed); }
void varnix_rt_reset() {
    for (auto& c : counts) c.store(0, std::memory_order_relaxed);
}

void* malloc(std::size_t size) {
    note(varnix_rt_allocation);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    note(varnix_rt_allocation);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    note(varnix_rt_allocation);
    return __libc_realloc(p, size);
}
void free(void* p) {
    note(varnix_rt_allocation);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note(varnix_rt_allocation);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note(varnix_rt_allocation);
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note(varnix_rt_allocation);
    void* p = __libc_memalign(alignment, size);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void* valloc(std::size_t size) {
    note(varnix_rt_allocation);
    return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}

VARNIX_FORWARD(varnix_rt_lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_mutex_timedlock,
               (pthread_mutex_t * m, const struct timespec* t), (m, t))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m),
               (c, m))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_cond_timedwait,
               (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t))
VARNIX_FORWARD(varnix_rt_lock, int, pthread_join, (pthread_t t, void** r), (t, r))
VARNIX_FORWARD(varnix_rt_lock, int, sem_wait, (sem_t * s), (s))
VARNIX_FORWARD(varnix_rt_lock, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
VARNIX_FORWARD(varnix_rt_sleep, int, nanosleep, (const struct timespec* t, struct timespec* r),
               (t, r))
VARNIX_FORWARD(varnix_rt_sleep, int, clock_nanosleep,
               (clockid_t c, int f, const struct timespec* t, struct timespec* r), (c, f, t, r))
VARNIX_FORWARD(varnix_rt_sleep, int, usleep, (useconds_t u), (u))
VARNIX_FORWARD(varnix_rt_sleep, unsigned, sleep, (unsigned s), (s))
VARNIX_FORWARD(varnix_rt_sleep, int, sched_yield, (), ())
VARNIX_FORWARD(varnix_rt_blocking, ssize_t, read, (int fd, void* b, std::size_t n), (fd, b, n))
VARNIX_FORWARD(varnix_rt_blocking, ssize_t, write, (int fd, const void* b, std::size_t n),
               (fd, b, n))
VARNIX_FORWARD(varnix_rt_blocking, int, poll, (struct pollfd * f, nfds_t n, int t), (f, n, t))
VARNIX_FORWARD(varnix_rt_blocking, int, select,
               (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t), (n, r, w, e, t))

// Opening files and raw system calls (the futex behind every contended lock among them) take
// variable arguments; the counted call forwards the widest form.
int open(const char* path, int flags, ...) {
    note(varnix_rt_blocking);
    va_list list;
    va_start(list, flags);
    const auto mode = static_cast<mode_t>(va_arg(list, int));
    va_end(list);
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}
long syscall(long number, ...) {
    note(varnix_rt_blocking);
    va_list list;
    va_start(list, number);
    long a[6];
    for (long& x : a) x = va_arg(list, long);
    va_end(list);
    static const auto real = next<long (*)(long, ...)>("syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
}
