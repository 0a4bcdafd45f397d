/* A stand-in for the ALSA sequencer device, for running Qtractor on a machine
 * without sound hardware or the snd-seq kernel module. Preloaded into the
 * host (LD_PRELOAD), it answers the opening of /dev/snd/seq with one end of a
 * socket pair and the sequencer's ioctls with what an idle sequencer with no
 * other clients would say: the host's MIDI engine starts, no MIDI ever
 * arrives, and what the host sends is accepted and dropped. Every other file
 * and call goes to the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <linux/ioctl.h>
#include <sound/asequencer.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#define QE_EXPORT __attribute__((visibility("default")))

static const char kDevice[] = "/dev/snd/seq";
static const int kFirstClient = 128; /* the first number the kernel gives a user client */

/* Each client that opens the device gets a socket pair: one end handed out
 * as the device, the other kept open so that reads wait rather than end. */
#define QE_MAX_CLIENTS 8
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int deviceFds[QE_MAX_CLIENTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
static int peerFds[QE_MAX_CLIENTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
static char clientNames[QE_MAX_CLIENTS][64];
static int nextPort = 0;
static int nextQueue = 0;

/* The client slot of `fd`, or -1. Called with the lock held. */
static int slotOf(int fd) {
  for (int slot = 0; slot < QE_MAX_CLIENTS; ++slot)
    if (fd >= 0 && deviceFds[slot] == fd) return slot;
  return -1;
}

static int isDevice(int fd) {
  pthread_mutex_lock(&lock);
  const int result = slotOf(fd) >= 0;
  pthread_mutex_unlock(&lock);
  return result;
}

static int openDevice(int flags) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | ((flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0) |
                              ((flags & O_CLOEXEC) ? SOCK_CLOEXEC : 0),
                 0, pair) != 0)
    return -1;
  pthread_mutex_lock(&lock);
  int free = -1;
  for (int slot = 0; slot < QE_MAX_CLIENTS && free < 0; ++slot)
    if (deviceFds[slot] < 0) free = slot;
  if (free < 0) {
    pthread_mutex_unlock(&lock);
    close(pair[0]);
    close(pair[1]);
    errno = EBUSY;
    return -1;
  }
  deviceFds[free] = pair[0];
  peerFds[free] = pair[1];
  pthread_mutex_unlock(&lock);
  return pair[0];
}

/* The C library's own definition of `name`, as a function pointer of the
 * type of *function (ISO C has no cast from an object pointer to a function). */
#define QE_NEXT(function, name)                         \
  do {                                                  \
    void* symbol = dlsym(RTLD_NEXT, name);              \
    memcpy(&(function), &symbol, sizeof(function));     \
  } while (0)

static int forwardOpen(const char* name, const char* path, int flags, mode_t mode) {
  int (*next)(const char*, int, ...);
  QE_NEXT(next, name);
  return next(path, flags, mode);
}

#define QE_OPEN(name)                                                   \
  QE_EXPORT int name(const char* path, int flags, ...) {                \
    mode_t mode = 0;                                                    \
    if (flags & (O_CREAT | O_TMPFILE)) {                                \
      va_list args;                                                     \
      va_start(args, flags);                                            \
      mode = (mode_t)va_arg(args, int);                                 \
      va_end(args);                                                     \
    }                                                                   \
    if (strcmp(path, kDevice) == 0) return openDevice(flags);   \
    return forwardOpen(#name, path, flags, mode);                       \
  }
QE_OPEN(open)
QE_OPEN(open64)

QE_EXPORT int __open_2(const char* path, int flags) {
  if (strcmp(path, kDevice) == 0) return openDevice(flags);
  return forwardOpen("__open_2", path, flags, 0);
}

QE_EXPORT int __open64_2(const char* path, int flags) {
  if (strcmp(path, kDevice) == 0) return openDevice(flags);
  return forwardOpen("__open64_2", path, flags, 0);
}

QE_EXPORT int close(int fd) {
  pthread_mutex_lock(&lock);
  int peer = -1;
  const int slot = slotOf(fd);
  if (slot >= 0) {
    peer = peerFds[slot];
    deviceFds[slot] = peerFds[slot] = -1;
  }
  pthread_mutex_unlock(&lock);
  int (*next)(int);
  QE_NEXT(next, "close");
  if (peer >= 0) next(peer);
  return next(fd);
}

QE_EXPORT ssize_t write(int fd, const void* buffer, size_t size) {
  if (isDevice(fd)) return (ssize_t)size; /* events for nobody */
  ssize_t (*next)(int, const void*, size_t);
  QE_NEXT(next, "write");
  return next(fd, buffer, size);
}

/* What the sequencer says to client `slot` (number kFirstClient + slot). */
static int answer(int slot, unsigned long request, void* argument) {
  const int kClient = kFirstClient + slot;
  switch (request) {
    case SNDRV_SEQ_IOCTL_PVERSION:
      *(int*)argument = SNDRV_SEQ_VERSION;
      return 0;
    case SNDRV_SEQ_IOCTL_CLIENT_ID:
      *(int*)argument = kClient;
      return 0;
    case SNDRV_SEQ_IOCTL_SYSTEM_INFO: {
      struct snd_seq_system_info* info = argument;
      memset(info, 0, sizeof(*info));
      info->queues = 32;
      info->clients = 192;
      info->ports = 254;
      info->channels = 256;
      info->cur_clients = 2;
      info->cur_queues = nextQueue;
      return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO: {
      struct snd_seq_client_info* info = argument;
      const int client = info->client;
      const int other = client - kFirstClient;
      if (client != SNDRV_SEQ_CLIENT_SYSTEM && (other < 0 || other >= QE_MAX_CLIENTS)) {
        errno = ENOENT;
        return -1;
      }
      memset(info, 0, sizeof(*info));
      info->client = client;
      info->type = client == SNDRV_SEQ_CLIENT_SYSTEM ? KERNEL_CLIENT : USER_CLIENT;
      pthread_mutex_lock(&lock);
      snprintf(info->name, sizeof(info->name), "%s",
               client == SNDRV_SEQ_CLIENT_SYSTEM ? "System" : clientNames[other]);
      pthread_mutex_unlock(&lock);
      info->card = -1;
      info->pid = client == SNDRV_SEQ_CLIENT_SYSTEM ? -1 : getpid();
      return 0;
    }
    case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO: {
      const struct snd_seq_client_info* info = argument;
      pthread_mutex_lock(&lock);
      snprintf(clientNames[slot], sizeof(clientNames[slot]), "%s", info->name);
      pthread_mutex_unlock(&lock);
      return 0;
    }
    case SNDRV_SEQ_IOCTL_CREATE_PORT: {
      struct snd_seq_port_info* info = argument;
      pthread_mutex_lock(&lock);
      info->addr.client = kClient;
      if (!(info->flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT)) info->addr.port = (unsigned char)nextPort;
      ++nextPort;
      pthread_mutex_unlock(&lock);
      return 0;
    }
    case SNDRV_SEQ_IOCTL_CREATE_QUEUE: {
      struct snd_seq_queue_info* info = argument;
      pthread_mutex_lock(&lock);
      info->queue = nextQueue++;
      pthread_mutex_unlock(&lock);
      info->owner = kClient;
      return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_QUEUE_STATUS: {
      struct snd_seq_queue_status* status = argument;
      const int queue = status->queue;
      memset(status, 0, sizeof(*status));
      status->queue = queue;
      return 0;
    }
    case SNDRV_SEQ_IOCTL_GET_CLIENT_POOL: {
      struct snd_seq_client_pool* pool = argument;
      const int client = pool->client;
      memset(pool, 0, sizeof(*pool));
      pool->client = client;
      pool->output_pool = 500;
      pool->input_pool = 1000;
      pool->output_room = 250;
      pool->output_free = 500;
      pool->input_free = 1000;
      return 0;
    }
    /* No other clients, ports, queues by name or subscriptions to list. */
    case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT:
    case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT:
    case SNDRV_SEQ_IOCTL_QUERY_SUBS:
    case SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION:
    case SNDRV_SEQ_IOCTL_GET_NAMED_QUEUE:
      errno = ENOENT;
      return -1;
    default:
      /* Settings (ports, queues, tempo, timers, pools, subscriptions): taken. */
      return 0;
  }
}

QE_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* argument = va_arg(args, void*);
  va_end(args);
  pthread_mutex_lock(&lock);
  const int slot = slotOf(fd);
  pthread_mutex_unlock(&lock);
  if (slot >= 0) return answer(slot, request, argument);
  int (*next)(int, unsigned long, ...);
  QE_NEXT(next, "ioctl");
  return next(fd, request, argument);
}
