/* Preload library for tests: makes one write to a regular file fail with
 * ENOSPC (a full disk) when a marker file of the same name with
 * ".failwrite" added exists beside it. The marker is removed as it is used,
 * so exactly one write fails. A Windows test program under Wine creates the
 * marker to make a write fail in the middle of its work; Wine's ntdll writes
 * files with pwrite64 or write, so those are the entry points covered. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static const char marker_suffix[] = ".failwrite";

static int take_marker(int fd)
{
    struct stat st;
    if (fstat(fd, &st) || !S_ISREG(st.st_mode))
        return 0;
    char link[64];
    char path[PATH_MAX + sizeof marker_suffix];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, PATH_MAX - 1);
    if (n <= 0)
        return 0;
    memcpy(path + n, marker_suffix, sizeof marker_suffix);
    return unlink(path) == 0;
}

static void *real(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    static ssize_t (*next)(int, const void *, size_t, off64_t);
    if (!next)
        next = (ssize_t (*)(int, const void *, size_t, off64_t))real("pwrite64");
    if (take_marker(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, count, offset);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    static ssize_t (*next)(int, const void *, size_t);
    if (!next)
        next = (ssize_t (*)(int, const void *, size_t))real("write");
    if (take_marker(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return next(fd, buffer, count);
}
