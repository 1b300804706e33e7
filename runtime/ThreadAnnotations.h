// clang's thread-safety attributes, empty on compilers without them.
#ifndef QORTS_RUNTIME_THREAD_ANNOTATIONS_H
#define QORTS_RUNTIME_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define QORTS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define QORTS_THREAD_ANNOTATION(x)
#endif

#define QORTS_GUARDED_BY(x) QORTS_THREAD_ANNOTATION(guarded_by(x))
#define QORTS_PT_GUARDED_BY(x) QORTS_THREAD_ANNOTATION(pt_guarded_by(x))
#define QORTS_REQUIRES(...) QORTS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QORTS_ACQUIRED_AFTER(...) QORTS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define QORTS_EXCLUDES(...) QORTS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

#endif  // QORTS_RUNTIME_THREAD_ANNOTATIONS_H
