#ifndef KORVEL_UTIL_TARGETCLONES_H
#define KORVEL_UTIL_TARGETCLONES_H

// Marks a hot loop to be built twice, for AVX2 and for the baseline, with the
// build that fits the processor chosen at load time. Both builds compute the
// same IEEE operations, so the same results; elsewhere than x86-64 Linux with
// GCC or Clang the mark does nothing.
#if defined(__x86_64__) && defined(__linux__) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_TARGET_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KORVEL_TARGET_CLONES
#endif

#endif
