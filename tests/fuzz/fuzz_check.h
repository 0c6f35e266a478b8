/*
 * FUZZ_CHECK tests a condition and, when it is false, prints the source file, the line and the
 * condition's own text to stderr before aborting.
 */
#ifndef KORVAN_FUZZ_CHECK_H
#define KORVAN_FUZZ_CHECK_H
// A broken invariant aborts, which libFuzzer reports with the input that did it.
#include <stdio.h>
#include <stdlib.h>

// The do/while(0) wrapper turns the macro into one statement, so it works after an unbraced if or
// before an else, and #cond prints the condition as written.
#define FUZZ_CHECK(cond)                                                                  \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                      \
        }                                                                                 \
    } while (0)
#endif
