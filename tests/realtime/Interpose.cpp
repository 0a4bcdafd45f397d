/*
 * Puts itself in front of the C library's allocation, locking, waiting and system call functions
 * and counts the calls a thread makes while it is marked. rtMarkAudio sets a name for the calling
 * thread; each wrapper runs check, which counts when that name is set, and then hands the call on.
 * Allocations go to the __libc_ functions, the other calls through the gNext table, which a
 * constructor fills as the library loads. The counters and the first violation are shared by the
 * whole process and read through the rt functions. It takes effect where the dynamic linker finds
 * these definitions before the C library's.
 */
#include "tests/realtime/Interpose.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <ctime>

// The C library's own entry points of its allocator, which do not go through the
// interposed names.
extern "C" {
// These glibc names need no lookup, so malloc works even before findNext has run. Looking it up
// with dlsym would risk a loop, as dlsym may allocate.
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// Static TLS: reading it allocates nothing, even on a thread's first call.
__thread const char* tAudioEntry __attribute__((tls_model("initial-exec"))) = nullptr;

// One counter for each RtKind, zero from the start as static storage.
std::atomic<long> gViolations[kRtKindCount];
// The first violation's function and the entry it happened in. The pointers are stored, not the
// text, so the names must outlive the report.
std::atomic<const char*> gFirstFunction{nullptr};
std::atomic<const char*> gFirstEntry{nullptr};

// Called at the head of each wrapper, marked thread or not, so it has to stay cheap. It must not
// allocate, lock or make a system call itself: on a marked thread that would come back here
// without end.
void check(RtKind kind, const char* function) {
  const char* entry = tAudioEntry;
  if (entry == nullptr) return;
  // Relaxed order is enough for a plain count; nothing else is published through it.
  gViolations[kind].fetch_add(1, std::memory_order_relaxed);
  const char* none = nullptr;
  // The exchange succeeds while the pointer is still null, so one thread wins and later violations
  // leave the names alone. The entry is stored just after the function, so read the pair once the
  // marked threads are done.
  if (gFirstFunction.compare_exchange_strong(none, function)) gFirstEntry.store(entry);
}

// The next definition of a name after this library's: the C library's. Looked up
// when the library is loaded, before any thread is marked.
template <typename F>
F next(const char* name) {
  // RTLD_NEXT skips this library's own definition; a plain lookup could return the wrapper, which
  // would then call itself.
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using MutexFn = int (*)(pthread_mutex_t*);
using CondWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFn = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
using RwFn = int (*)(pthread_rwlock_t*);
using SpinFn = int (*)(pthread_spinlock_t*);
using SemFn = int (*)(sem_t*);
using WriteFn = ssize_t (*)(int, const void*, std::size_t);
using ReadFn = ssize_t (*)(int, void*, std::size_t);
using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CloseFn = int (*)(int);
using NanosleepFn = int (*)(const timespec*, timespec*);
using ClockNanosleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
using UsleepFn = int (*)(useconds_t);
using YieldFn = int (*)();
using MmapFn = void* (*)(void*, std::size_t, int, int, int, off_t);
using MunmapFn = int (*)(void*, std::size_t);
using PollFn = int (*)(pollfd*, nfds_t, int);
using SelectFn = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
using SyscallFn = long (*)(long, ...);

// A wrapper that uses this table needs its field filled in findNext, or it calls through a null
// pointer.
struct Next {
  MutexFn mutexLock, mutexTrylock;
  CondWaitFn condWait;
  CondTimedWaitFn condTimedWait;
  RwFn rdlock, wrlock;
  SpinFn spinLock;
  SemFn semWait;
  WriteFn write;
  ReadFn read;
  OpenFn open;
  OpenAtFn openat;
  CloseFn close;
  NanosleepFn nanosleep;
  ClockNanosleepFn clockNanosleep;
  UsleepFn usleep;
  YieldFn schedYield;
  MmapFn mmap;
  MunmapFn munmap;
  PollFn poll;
  SelectFn select;
  SyscallFn syscall;
};
// Plain pointers without initialisers are zeroed before any constructor runs, so no later
// initialisation can wipe what findNext stored.
Next gNext;

// Lower priorities run first and those up to 100 are reserved for the implementation, so 101 is
// the earliest place open to this library.
__attribute__((constructor(101))) void findNext() {
  gNext.mutexLock = next<MutexFn>("pthread_mutex_lock");
  gNext.mutexTrylock = next<MutexFn>("pthread_mutex_trylock");
  gNext.condWait = next<CondWaitFn>("pthread_cond_wait");
  gNext.condTimedWait = next<CondTimedWaitFn>("pthread_cond_timedwait");
  gNext.rdlock = next<RwFn>("pthread_rwlock_rdlock");
  gNext.wrlock = next<RwFn>("pthread_rwlock_wrlock");
  gNext.spinLock = next<SpinFn>("pthread_spin_lock");
  gNext.semWait = next<SemFn>("sem_wait");
  gNext.write = next<WriteFn>("write");
  gNext.read = next<ReadFn>("read");
  gNext.open = next<OpenFn>("open");
  gNext.openat = next<OpenAtFn>("openat");
  gNext.close = next<CloseFn>("close");
  gNext.nanosleep = next<NanosleepFn>("nanosleep");
  gNext.clockNanosleep = next<ClockNanosleepFn>("clock_nanosleep");
  gNext.usleep = next<UsleepFn>("usleep");
  gNext.schedYield = next<YieldFn>("sched_yield");
  gNext.mmap = next<MmapFn>("mmap");
  gNext.munmap = next<MunmapFn>("munmap");
  gNext.poll = next<PollFn>("poll");
  gNext.select = next<SelectFn>("select");
  gNext.syscall = next<SyscallFn>("syscall");
}

}  // namespace

// Affects the calling thread alone; null ends the marking. The pointer is kept, so the name must
// stay valid.
QE_RT_API void rtMarkAudio(const char* entry) { tAudioEntry = entry; }
// A kind outside the table gives 0 instead of a read past the array.
QE_RT_API long rtViolations(int kind) {
  return kind >= 0 && kind < kRtKindCount ? gViolations[kind].load() : 0;
}
// Null as long as no violation has been seen.
QE_RT_API const char* rtFirstFunction() { return gFirstFunction.load(); }
QE_RT_API const char* rtFirstEntry() { return gFirstEntry.load(); }

// Allocation. operator new and delete, in whatever library, end here.
QE_RT_API void* malloc(std::size_t size) {
  check(kRtAllocation, "malloc");
  return __libc_malloc(size);
}
QE_RT_API void free(void* block) {
  // Freeing null does nothing, so it does not count as a release.
  if (block != nullptr) check(kRtAllocation, "free");
  __libc_free(block);
}
QE_RT_API void* calloc(std::size_t count, std::size_t size) {
  check(kRtAllocation, "calloc");
  return __libc_calloc(count, size);
}
QE_RT_API void* realloc(void* block, std::size_t size) {
  // One violation for the call, even where the C library allocates a new block and releases the
  // old one inside it.
  check(kRtAllocation, "realloc");
  return __libc_realloc(block, size);
}
QE_RT_API void* memalign(std::size_t alignment, std::size_t size) {
  check(kRtAllocation, "memalign");
  return __libc_memalign(alignment, size);
}
QE_RT_API void* aligned_alloc(std::size_t alignment, std::size_t size) {
  check(kRtAllocation, "aligned_alloc");
  return __libc_memalign(alignment, size);
}
QE_RT_API int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  check(kRtAllocation, "posix_memalign");
  // The alignment must be a multiple of the pointer size and a power of two. With 8-byte pointers,
  // 4 fails the first test; 24 passes it but fails the second, as 24 & 23 is 16; 16 passes both.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return 22;  // EINVAL
  void* block = __libc_memalign(alignment, size);
  // Errors are returned as the result, and the caller's pointer is left as it was.
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
QE_RT_API void* valloc(std::size_t size) {
  check(kRtAllocation, "valloc");
  return __libc_valloc(size);
}
QE_RT_API void* pvalloc(std::size_t size) {
  check(kRtAllocation, "pvalloc");
  return __libc_pvalloc(size);
}

// Locks and waits.
QE_RT_API int pthread_mutex_lock(pthread_mutex_t* mutex) {
  // Counted whether or not the mutex is free: a lock that happened not to wait in the test could
  // wait in another run.
  check(kRtLock, "pthread_mutex_lock");
  return gNext.mutexLock(mutex);
}
QE_RT_API int pthread_mutex_trylock(pthread_mutex_t* mutex) {
  // A try counts as a lock too, although it does not wait.
  check(kRtLock, "pthread_mutex_trylock");
  return gNext.mutexTrylock(mutex);
}
QE_RT_API int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  check(kRtLock, "pthread_cond_wait");
  return gNext.condWait(cond, mutex);
}
QE_RT_API int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                     const timespec* until) {
  check(kRtLock, "pthread_cond_timedwait");
  return gNext.condTimedWait(cond, mutex, until);
}
QE_RT_API int pthread_rwlock_rdlock(pthread_rwlock_t* lock) {
  check(kRtLock, "pthread_rwlock_rdlock");
  return gNext.rdlock(lock);
}
QE_RT_API int pthread_rwlock_wrlock(pthread_rwlock_t* lock) {
  check(kRtLock, "pthread_rwlock_wrlock");
  return gNext.wrlock(lock);
}
QE_RT_API int pthread_spin_lock(pthread_spinlock_t* lock) {
  // Spinning makes no system call but can still hold up the thread, so it counts among the locks.
  check(kRtLock, "pthread_spin_lock");
  return gNext.spinLock(lock);
}
QE_RT_API int sem_wait(sem_t* semaphore) {
  check(kRtLock, "sem_wait");
  return gNext.semWait(semaphore);
}

// System calls a plug-in must not make on the audio thread.
QE_RT_API ssize_t write(int fd, const void* data, std::size_t size) {
  // check comes before the call, so one that fails counts as well, such as the write to descriptor
  // -1 in AllocatingEntry.cpp.
  check(kRtSystemCall, "write");
  return gNext.write(fd, data, size);
}
QE_RT_API ssize_t read(int fd, void* data, std::size_t size) {
  check(kRtSystemCall, "read");
  return gNext.read(fd, data, size);
}
QE_RT_API int open(const char* path, int flags, ...) {
  check(kRtSystemCall, "open");
  va_list arguments;
  va_start(arguments, flags);
  // The mode is handed on whatever the flags are; open looks at it only when the flags can create
  // a file.
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  return gNext.open(path, flags, mode);
}
QE_RT_API int openat(int dir, const char* path, int flags, ...) {
  check(kRtSystemCall, "openat");
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  return gNext.openat(dir, path, flags, mode);
}
QE_RT_API int close(int fd) {
  check(kRtSystemCall, "close");
  return gNext.close(fd);
}
QE_RT_API int nanosleep(const timespec* duration, timespec* left) {
  check(kRtSystemCall, "nanosleep");
  return gNext.nanosleep(duration, left);
}
QE_RT_API int clock_nanosleep(clockid_t clock, int flags, const timespec* duration,
                              timespec* left) {
  check(kRtSystemCall, "clock_nanosleep");
  return gNext.clockNanosleep(clock, flags, duration, left);
}
QE_RT_API int usleep(useconds_t microseconds) {
  check(kRtSystemCall, "usleep");
  return gNext.usleep(microseconds);
}
QE_RT_API int sched_yield() {
  // Giving up the processor counts as a system call, not as a lock.
  check(kRtSystemCall, "sched_yield");
  return gNext.schedYield();
}
QE_RT_API void* mmap(void* address, std::size_t length, int protection, int flags, int fd,
                     off_t offset) {
  check(kRtSystemCall, "mmap");
  return gNext.mmap(address, length, protection, flags, fd, offset);
}
QE_RT_API int munmap(void* address, std::size_t length) {
  check(kRtSystemCall, "munmap");
  return gNext.munmap(address, length);
}
QE_RT_API int poll(pollfd* fds, nfds_t count, int timeout) {
  // The timeout is not looked at, so a poll with timeout 0, which returns at once, counts too.
  check(kRtSystemCall, "poll");
  return gNext.poll(fds, count, timeout);
}
QE_RT_API int select(int count, fd_set* readable, fd_set* writable, fd_set* failed,
                     timeval* timeout) {
  check(kRtSystemCall, "select");
  return gNext.select(count, readable, writable, failed, timeout);
}
// The generic entry (futex waits among others): up to six word-sized arguments.
QE_RT_API long syscall(long number, ...) {
  check(kRtSystemCall, "syscall");
  va_list arguments;
  va_start(arguments, number);
  // Linux system calls take at most six arguments. All six are handed on whatever the number, and
  // the kernel uses those the call defines.
  long a[6];
  for (long& argument : a) argument = va_arg(arguments, long);
  va_end(arguments);
  return gNext.syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
