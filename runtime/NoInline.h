// QORTS_NOINLINE: a function kept out of line, so that the fast path that calls it on its rare
// way saves no registers for it.
#ifndef QORTS_RUNTIME_NO_INLINE_H
#define QORTS_RUNTIME_NO_INLINE_H

#if defined(__GNUC__)
#define QORTS_NOINLINE __attribute__((noinline))
#else
#define QORTS_NOINLINE
#endif

#endif  // QORTS_RUNTIME_NO_INLINE_H
