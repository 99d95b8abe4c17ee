/* Preloaded into tests that prove a file is replaced whole or not at all:
 * armed with a folder, it counts every write, fsync, close (of a file open
 * for writing), link and rename that touches a file in that folder and makes
 * the Nth of them fail with the errno asked for, the way a full disk or a
 * failing one would. A lock file ("*.lock*") holds no data and is not
 * counted. Unarmed it only passes calls through. It can also refuse unnamed
 * files (O_TMPFILE), as file systems without them do, hold one kind of
 * call in a folder for as long as a file exists, as slow media would, so
 * that a test can kill the process there, and mimic what NFS (flock only on
 * a descriptor open for writing) and vfat (a name limit reported as 1530
 * bytes) say of themselves. Driven through faultydisk_*
 * (found with dlsym by tests/support/FaultyDisk.h). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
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

static int isLock(const char* path)
{
    const char* slash = strrchr(path, '/');
    return strstr(slash ? slash : path, ".lock") != NULL;
}

static int inFolder(const char* path)
{
    return path && strncmp(path, g_folder, g_folderLength) == 0 && !isLock(path);
}

static int fdPath(int fd, char* target, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, size - 1);
    if (n <= 0)
        return 0;
    target[n] = '\0';
    return 1;
}

/* An unnamed file reads "<folder>/#123 (deleted)": in the folder too. */
static int fdInFolder(int fd)
{
    char target[PATH_MAX];
    return fdPath(fd, target, sizeof target) && inFolder(target);
}

/* Holding: the call named waits in the folder while the hold file exists
 * (a minute at most), having made the marker file first. */
static char g_holdCall[16];
static char g_holdFolder[PATH_MAX];
static char g_holdMarker[PATH_MAX];
static char g_holdFile[PATH_MAX];
static atomic_int g_holding;
static atomic_int g_refuseUnnamed;
static atomic_int g_nfs;
static atomic_int g_vfat;

void faultydisk_hold(const char* call, const char* folder, const char* marker, const char* holdFile)
{
    snprintf(g_holdCall, sizeof g_holdCall, "%s", call);
    snprintf(g_holdFolder, sizeof g_holdFolder, "%s/", folder);
    snprintf(g_holdMarker, sizeof g_holdMarker, "%s", marker);
    snprintf(g_holdFile, sizeof g_holdFile, "%s", holdFile);
    atomic_store(&g_holding, 1);
}

void faultydisk_refuse_unnamed(int refuse)
{
    atomic_store(&g_refuseUnnamed, refuse);
}

/* "nfs", "vfat" or "": neither has unnamed files. */
void faultydisk_mimic(const char* fileSystem)
{
    atomic_store(&g_nfs, strcmp(fileSystem, "nfs") == 0);
    atomic_store(&g_vfat, strcmp(fileSystem, "vfat") == 0);
    atomic_store(&g_refuseUnnamed, fileSystem[0] != '\0');
}

static void holdIf(const char* call, const char* path)
{
    /* The folder, or the one file of that name. */
    const size_t n = strlen(g_holdFolder) - 1;
    if (!atomic_load(&g_holding) || strcmp(call, g_holdCall) != 0 || !path || strncmp(path, g_holdFolder, n) != 0 ||
        (path[n] != '/' && path[n] != '\0') || isLock(path))
        return;
    FILE* marker = fopen(g_holdMarker, "w");
    if (marker)
        fclose(marker);
    for (int i = 0; i < 6000 && access(g_holdFile, F_OK) == 0; ++i)
        usleep(10000);
}

static void holdFdIf(const char* call, int fd)
{
    char target[PATH_MAX];
    if (atomic_load(&g_holding) && fdPath(fd, target, sizeof target))
        holdIf(call, target);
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
    holdFdIf("fsync", fd);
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
    holdIf("rename", to);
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

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags)
{
    if (atomic_load(&g_armed) && failsNow(to && to[0] == '/' && inFolder(to)))
        return -1;
    return REAL(linkat)(fromDir, from, toDir, to, flags);
}

/* O_TMPFILE carries O_DIRECTORY: tested whole. */
static int refusedUnnamed(int flags)
{
    if (!atomic_load(&g_refuseUnnamed) || (flags & O_TMPFILE) != O_TMPFILE)
        return 0;
    errno = EOPNOTSUPP;
    return 1;
}

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

/* open and open64 alike (which one a caller reaches depends on its build). */
#define REFUSING_OPEN(name)                                       \
    int name(const char* path, int flags, ...)                    \
    {                                                             \
        va_list args;                                             \
        va_start(args, flags);                                    \
        const mode_t mode = modeOf(flags, args);                  \
        va_end(args);                                             \
        if (refusedUnnamed(flags))                                \
            return -1;                                            \
        holdIf("open", path);                                     \
        return REAL(name)(path, flags, mode);                     \
    }

REFUSING_OPEN(open)
REFUSING_OPEN(open64)

/* NFS emulates flock with a byte-range lock, which needs a descriptor open
 * for writing (flock(2), NOTES). */
int flock(int fd, int operation)
{
    if (atomic_load(&g_nfs) && (operation & LOCK_EX) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return -1;
    }
    return REAL(flock)(fd, operation);
}

/* vfat and exFAT report six bytes a character for their 255 characters. */
long pathconf(const char* path, int name)
{
    if (atomic_load(&g_vfat) && name == _PC_NAME_MAX)
        return 1530;
    return REAL(pathconf)(path, name);
}
