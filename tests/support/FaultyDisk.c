/* Preloaded into tests that prove a file is replaced whole or not at all:
 * armed with a folder, it counts every write, fsync, close (of a file open
 * for writing) and rename that touches a file in that folder and makes the Nth of them fail with the
 * errno asked for, the way a full disk or a failing one would. Unarmed it
 * only passes calls through. Armed and read through faultydisk_* (found
 * with dlsym by tests/support/FaultyDisk.h). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static char g_folder[PATH_MAX];
static size_t g_folderLength;
static atomic_int g_armed;   /* 0: pass through */
static atomic_int g_nth;
static atomic_int g_seen;
static atomic_int g_hit;
static int g_errno;

void faultydisk_arm(const char* folder, int nth, int err)
{
    atomic_store(&g_armed, 0);
    snprintf(g_folder, sizeof g_folder, "%s/", folder);
    g_folderLength = strlen(g_folder);
    g_errno = err;
    atomic_store(&g_nth, nth);
    atomic_store(&g_seen, 0);
    atomic_store(&g_hit, 0);
    atomic_store(&g_armed, 1);
}

/* How many calls were counted, and whether the armed one failed. */
int faultydisk_disarm(int* seen)
{
    atomic_store(&g_armed, 0);
    if (seen)
        *seen = atomic_load(&g_seen);
    return atomic_load(&g_hit);
}

static int inFolder(const char* path)
{
    return path && strncmp(path, g_folder, g_folderLength) == 0;
}

static int fdInFolder(int fd)
{
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    return inFolder(target);
}

/* True when this call is the one to fail (errno set). */
static int failsNow(int touches)
{
    if (!atomic_load(&g_armed) || !touches)
        return 0;
    if (atomic_fetch_add(&g_seen, 1) + 1 != atomic_load(&g_nth))
        return 0;
    atomic_store(&g_hit, 1);
    errno = g_errno;
    return 1;
}

/* The next definition of `name`, looked up once (a race only looks it up twice). */
#define REAL(name)                                                                  \
    ({                                                                              \
        static __typeof__(&name) real_;                                             \
        if (!real_)                                                                 \
            real_ = (__typeof__(&name))dlsym(RTLD_NEXT, #name);                     \
        real_;                                                                      \
    })

ssize_t write(int fd, const void* buf, size_t count)
{
    if (atomic_load(&g_armed) && failsNow(fdInFolder(fd)))
        return -1;
    return REAL(write)(fd, buf, count);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset)
{
    if (atomic_load(&g_armed) && failsNow(fdInFolder(fd)))
        return -1;
    return REAL(pwrite64)(fd, buf, count, offset);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    if (atomic_load(&g_armed) && failsNow(fdInFolder(fd)))
        return -1;
    return REAL(pwrite)(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count)
{
    if (atomic_load(&g_armed) && failsNow(fdInFolder(fd)))
        return -1;
    return REAL(writev)(fd, iov, count);
}

int fsync(int fd)
{
    if (atomic_load(&g_armed) && failsNow(fdInFolder(fd)))
        return -1;
    return REAL(fsync)(fd);
}

int fdatasync(int fd)
{
    if (atomic_load(&g_armed) && failsNow(fdInFolder(fd)))
        return -1;
    return REAL(fdatasync)(fd);
}

int close(int fd)
{
    /* Only a file written to can lose data at its close; reads (a store
     * loading its file) are not counted. As on Linux, the descriptor is
     * gone whatever close reports. */
    const int fails = atomic_load(&g_armed) && failsNow(fdInFolder(fd) && (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY);
    const int saved = errno;
    const int result = REAL(close)(fd);
    if (!fails)
        return result;
    errno = saved;
    return -1;
}

int rename(const char* from, const char* to)
{
    if (atomic_load(&g_armed) && failsNow(inFolder(from) || inFolder(to)))
        return -1;
    return REAL(rename)(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    if (atomic_load(&g_armed) && failsNow((from && from[0] == '/' && inFolder(from)) || (to && to[0] == '/' && inFolder(to))))
        return -1;
    return REAL(renameat)(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    if (atomic_load(&g_armed) && failsNow((from && from[0] == '/' && inFolder(from)) || (to && to[0] == '/' && inFolder(to))))
        return -1;
    return REAL(renameat2)(fromDir, from, toDir, to, flags);
}
