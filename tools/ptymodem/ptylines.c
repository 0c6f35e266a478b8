/* Preload library: answers the modem-line requests (TIOCMGET, TIOCMSET,
 * TIOCMBIS, TIOCMBIC) for pseudo-terminal slaves that have a state file
 * (see ptylines.h); everything else goes to the real ioctl. A plain pty has
 * no modem lines, so without this the serial code under Wine cannot see CTS
 * or carrier, nor set DTR. Wine's i386 ntdll calls __ioctl_time64, so both
 * entry points are provided. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <string.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>
#include "ptylines.h"

typedef int (*ioctl_fn)(int, unsigned long, ...);

/* Looks up the named entry point on each call, falling back to plain ioctl when the library has no
   such symbol, and fails with ENOSYS when neither is found. */
static int call_real(const char *name, int fd, unsigned long request, void *arg)
{
    ioctl_fn real = (ioctl_fn)dlsym(RTLD_NEXT, name);
    if (!real)
        real = (ioctl_fn)dlsym(RTLD_NEXT, "ioctl");
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, request, arg);
}

#define SLOTS 8
/* Holds up to eight mapped state files, keyed by pty number; the inode tells a state file
   recreated under the same name from the one already mapped. */
static struct {
    unsigned number;
    ino_t inode;
    struct ptylines_state *state;
} cache[SLOTS];

static pthread_mutex_t cache_lock = PTHREAD_MUTEX_INITIALIZER;

/* Must run under cache_lock, since it reads and changes the shared cache. */
static struct ptylines_state *find_state(int fd)
{
    struct stat st;
    if (fstat(fd, &st) || !S_ISCHR(st.st_mode))
        return NULL;
    unsigned major_number = major(st.st_rdev);
    /* Only majors 136 to 143 are taken as pty slaves, and the number is built as the pty's index:
       major 137, minor 5 gives 256 + 5 = 261. */
    if (major_number < 136 || major_number > 143)
        return NULL;
    unsigned number = (major_number - 136) * 256 + minor(st.st_rdev);
    char path[256];
    ptylines_path(path, sizeof path, number);
    struct stat file;
    if (stat(path, &file))
        return NULL;
    /* Slot 0 is the default, so when every slot is taken by another pty, slot 0's mapping is
       dropped for the new one. */
    int free_slot = 0;
    for (int i = 0; i < SLOTS; i++) {
        if (cache[i].state && cache[i].number == number) {
            if (cache[i].inode == file.st_ino)
                return cache[i].state;
            /* Same pty but a different file: the old mapping is released and its slot is reused. */
            munmap(cache[i].state, sizeof(struct ptylines_state));
            cache[i].state = NULL;
            free_slot = i;
            break;
        }
        if (!cache[i].state)
            free_slot = i;
    }
    int state_fd = open(path, O_RDWR);
    if (state_fd < 0)
        return NULL;
    void *map = mmap(NULL, sizeof(struct ptylines_state), PROT_READ | PROT_WRITE, MAP_SHARED, state_fd, 0);
    close(state_fd);
    if (map == MAP_FAILED)
        return NULL;
    struct ptylines_state *state = map;
    /* A file that exists but whose magic has not been set yet is not served; the request then goes
       to the real ioctl. */
    if (state->magic != PTYLINES_MAGIC) {
        munmap(map, sizeof *state);
        return NULL;
    }
    if (cache[free_slot].state)
        munmap(cache[free_slot].state, sizeof(struct ptylines_state));
    cache[free_slot].number = number;
    cache[free_slot].inode = file.st_ino;
    cache[free_slot].state = state;
    return state;
}

static struct ptylines_state *state_for(int fd)
{
    pthread_mutex_lock(&cache_lock);
    struct ptylines_state *state = find_state(fd);
    pthread_mutex_unlock(&cache_lock);
    return state;
}

/* Keeps only DTR and RTS and counts each DTR edge, so a short drop and raise still shows in the
   counters. For example, DTR set, then TIOCMBIC with DTR adds one to dtr_drops. */
static void set_outputs(struct ptylines_state *s, uint32_t outputs)
{
    uint32_t old = __atomic_exchange_n(&s->outputs, outputs & (TIOCM_DTR | TIOCM_RTS), __ATOMIC_SEQ_CST);
    if ((old & TIOCM_DTR) && !(outputs & TIOCM_DTR))
        __atomic_add_fetch(&s->dtr_drops, 1, __ATOMIC_SEQ_CST);
    if (!(old & TIOCM_DTR) && (outputs & TIOCM_DTR))
        __atomic_add_fetch(&s->dtr_raises, 1, __ATOMIC_SEQ_CST);
}

/* Only the four modem-line requests are served from the state file, and only for ptys that have
   one; every other call reaches the real entry point with its argument unchanged. */
static int modem_lines(const char *name, int fd, unsigned long request, void *arg)
{
    if (request != TIOCMGET && request != TIOCMSET && request != TIOCMBIS && request != TIOCMBIC)
        return call_real(name, fd, request, arg);
    struct ptylines_state *s = state_for(fd);
    if (!s)
        return call_real(name, fd, request, arg);
    __atomic_add_fetch(&s->requests, 1, __ATOMIC_SEQ_CST);
    int *bits = arg;
    uint32_t outputs = __atomic_load_n(&s->outputs, __ATOMIC_SEQ_CST);
    switch (request) {
    case TIOCMGET:
        *bits = (int)(__atomic_load_n(&s->inputs, __ATOMIC_SEQ_CST) | outputs);
        return 0;
    case TIOCMSET:
        set_outputs(s, (uint32_t)*bits);
        return 0;
    case TIOCMBIS:
        set_outputs(s, outputs | (uint32_t)*bits);
        return 0;
    /* Only TIOCMBIC can reach this case, because of the check at the top. */
    default:
        set_outputs(s, outputs & ~(uint32_t)*bits);
        return 0;
    }
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    /* One pointer-sized argument is read and passed on unchanged. */
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return modem_lines("ioctl", fd, request, arg);
}

int __ioctl_time64(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    return modem_lines("__ioctl_time64", fd, request, arg);
}
