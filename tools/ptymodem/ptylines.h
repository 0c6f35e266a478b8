/* Modem lines of a pseudo-terminal, shared between the fake line on the
 * master side and the preload library in the program that opened the slave.
 * One small file per slave number; 32- and 64-bit processes share it. */
#ifndef PTYLINES_H
#define PTYLINES_H
#include <stdint.h>

#define PTYLINES_MAGIC 0x4B4D4C31u

struct ptylines_state {
    uint32_t magic;
    uint32_t inputs;      /* TIOCM_CTS, TIOCM_DSR, TIOCM_CAR, TIOCM_RNG: set by the fake line */
    uint32_t outputs;     /* TIOCM_DTR, TIOCM_RTS: set by the program */
    uint32_t dtr_drops;   /* DTR high to low transitions */
    uint32_t dtr_raises;  /* DTR low to high transitions */
    uint32_t requests;    /* modem-line requests served */
};

/* The state file of slave number n: $PTYLINES_DIR (default /tmp)/ptylines-n */
static inline void ptylines_path(char *path, unsigned size, unsigned n);
#include <stdio.h>
#include <stdlib.h>
static inline void ptylines_path(char *path, unsigned size, unsigned n)
{
    const char *dir = getenv("PTYLINES_DIR");
    snprintf(path, size, "%s/ptylines-%u", dir && *dir ? dir : "/tmp", n);
}
#endif
