// clang's thread-safety attributes, checked by -Wthread-safety (the clang preset); empty on
// compilers that do not know them. The order in which the library's locks nest, which
// QORTS_ACQUIRED_AFTER states where the analysis can name both locks, is in runtime/LockOrder.h.
#ifndef QORTS_RUNTIME_THREAD_ANNOTATIONS_H
#define QORTS_RUNTIME_THREAD_ANNOTATIONS_H

#if defined(__has_attribute)
#if __has_attribute(capability) && __has_attribute(acquired_after) && __has_attribute(no_thread_safety_analysis)
#define QORTS_THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#if !defined(QORTS_THREAD_ANNOTATION)
#define QORTS_THREAD_ANNOTATION(x)
#endif

#define QORTS_GUARDED_BY(x) QORTS_THREAD_ANNOTATION(guarded_by(x))
#define QORTS_REQUIRES(...) QORTS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define QORTS_EXCLUDES(...) QORTS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// On a lock: the locks that a thread which holds it and one of them took first. clang checks it
// only under -Wthread-safety-beta, and only for locks that are members or variables: a lock named
// by a function's result, such as DicoMutex(), is accepted and not checked (runtime/LockOrder.h).
#define QORTS_ACQUIRED_AFTER(...) QORTS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
// A guard that holds a lock for its lifetime.
#define QORTS_SCOPED_CAPABILITY QORTS_THREAD_ANNOTATION(scoped_lockable)
#define QORTS_ACQUIRE(...) QORTS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QORTS_RELEASE(...) QORTS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the lock when it returns `result`.
#define QORTS_TRY_ACQUIRE(result, ...) QORTS_THREAD_ANNOTATION(try_acquire_capability(result, __VA_ARGS__))
// A function that returns the lock it names, so that callers can name the lock through it.
#define QORTS_RETURN_CAPABILITY(x) QORTS_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis cannot follow; say why beside each use.
#define QORTS_NO_THREAD_SAFETY_ANALYSIS QORTS_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // QORTS_RUNTIME_THREAD_ANNOTATIONS_H
