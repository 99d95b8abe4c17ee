/* Preloaded into tst_wordbook_transfer: a file put in place under a name
 * ending in "-slow-media.csv" waits at its rename, as on slow media, for as
 * long as "<name>.hold" exists (a minute at most), and makes "<name>.waiting"
 * meanwhile so the test knows the writer is there. Every other rename goes
 * straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void waitWhileHeld(const char* to)
{
    static const char marker[] = "-slow-media.csv";
    const size_t n = strlen(to), m = sizeof marker - 1;
    char hold[4096], waiting[4096];
    if (n < m || strcmp(to + n - m, marker) != 0 || n + 9 > sizeof hold)
        return;
    snprintf(hold, sizeof hold, "%s.hold", to);
    snprintf(waiting, sizeof waiting, "%s.waiting", to);
    const int fd = open(waiting, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
    for (int i = 0; i < 6000 && access(hold, F_OK) == 0; ++i)
        usleep(10000);
}

int rename(const char* from, const char* to)
{
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    waitWhileHeld(to);
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to)
{
    int (*real)(int, const char*, int, const char*) =
        (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
    waitWhileHeld(to);
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags)
{
    int (*real)(int, const char*, int, const char*, unsigned int) =
        (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    waitWhileHeld(to);
    return real(fromDir, from, toDir, to, flags);
}
