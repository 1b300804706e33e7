// QORTS_NOINLINE: a function kept out of line, so that the fast path that calls it on its rare
// way saves no registers for it. QORTS_LIKELY and QORTS_UNLIKELY: a test whose usual answer the
// fast path's layout follows, so that its usual way runs straight on without a jump.
#ifndef QORTS_RUNTIME_NO_INLINE_H
#define QORTS_RUNTIME_NO_INLINE_H

#if defined(__GNUC__)
#define QORTS_NOINLINE __attribute__((noinline))
#define QORTS_LIKELY(condition) __builtin_expect(static_cast<bool>(condition), 1)
#define QORTS_UNLIKELY(condition) __builtin_expect(static_cast<bool>(condition), 0)
#else
#define QORTS_NOINLINE
#define QORTS_LIKELY(condition) (condition)
#define QORTS_UNLIKELY(condition) (condition)
#endif

#endif  // QORTS_RUNTIME_NO_INLINE_H
