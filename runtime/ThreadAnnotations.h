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
// A type whose objects are locks (QorSmartMutex carries its own, in the public header).
#define QORTS_CAPABILITY(x) QORTS_THREAD_ANNOTATION(capability(x))
// A guard that holds a lock for its lifetime.
#define QORTS_SCOPED_CAPABILITY QORTS_THREAD_ANNOTATION(scoped_lockable)
#define QORTS_ACQUIRE(...) QORTS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define QORTS_RELEASE(...) QORTS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that returns the lock it names, so callers can write QORTS_GUARDED_BY(Mutex()).
#define QORTS_RETURN_CAPABILITY(x) QORTS_THREAD_ANNOTATION(lock_returned(x))
// A function the analysis cannot follow; say why beside each use.
#define QORTS_NO_THREAD_SAFETY_ANALYSIS QORTS_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif  // QORTS_RUNTIME_THREAD_ANNOTATIONS_H
