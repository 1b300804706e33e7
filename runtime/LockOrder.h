// The order in which the library's locks nest. A thread that holds several holds them in this
// order, outermost first; a thread that holds one may take only those below it. Every lock is a
// recursive QorSmartMutex except the last, so taking a lock that the thread already holds is
// always allowed. The declarations of the locks refer here.
//
//  1. An object's own lock (QorSysTSBaseUnknown::mutex, on a fully thread-safe object), held by
//     QueryInterface across the resolution and the creator, by AddRef and Release around the
//     count, by the tie operations and by an extension lookup. An implementation object's lock
//     comes before the lock of any of its extensions, on every way in: QorSysTSBaseUnknown::Lock
//     takes the lock of an extension with a link after its implementation's, and Unlock lets the
//     implementation's go last; every path of the library and QorSysTSBaseUnknown::ObjectLock
//     (the library's and client classes' one scoped lock, inline in client code) go through
//     them. A thread holds each level of a linked extension's lock with one level of its
//     implementation's: a lookup that links a new extension whose lock the creator took adds the
//     missing levels, and waits for another thread's hold to end (BaseUnknownAccess::Link). An
//     extension's QueryInterface lets its locks go before it asks the implementation. The library
//     nests no locks of unrelated objects.
//  2. Either a meta object's cacheMutex (meta/BasicMetaClass.h), around one addition to its
//     interface cache (lookups take no lock), or the dictionary mutex DicoMutex() (dictionary/Dictionary.h), across
//     a meta object's find-or-create and a whole dictionary load; never both. A creation of a new
//     class that finds dicoMutex held waits in a queue until the holder, or itself once it holds
//     dicoMutex, makes it (meta/MetaObjectFactory.cpp): a wait for dicoMutex, in the same place of
//     this order; the holder makes it with no lock of the waiting thread's. The resolution asks
//     the dictionary with no cacheMutex held, and every store operation lets dicoMutex go before
//     it returns, so a library that the resolution loads may take dicoMutex in its
//     initialisation.
//  3. An extension meta object's extendedMutex (meta/ExtensionMetaClass.h), around its list of
//     extended classes; taken under dicoMutex when a meta object is made with an extended name.
//  4. The pool mutexes (PoolMutex, pools/PoolMutex.h): while one is held the pool
//     calls nothing but the allocator. They never nest with each other.
//  5. The library table's mutex (runtime/QorThrLibraryManager.cpp), around one lookup or
//     insertion of a handle: no other lock is taken and no loader call runs while it is held. It
//     never nests with the pool mutexes either; the platform loader runs with no lock of the
//     library held by the loading call (only the caller's object lock, 1), since a library's
//     initialisation takes dicoMutex while the loader holds its own lock.
//  6. The smart mutex's parking buckets (runtime/QorSmartMutex.cpp, std::mutex), taken inside
//     Lock and Unlock of any of the above when threads wait for it: innermost of all.
//
// clang's analysis checks what it can name of this. QORTS_ACQUIRED_AFTER(cacheMutex, DicoMutex())
// on extendedMutex states 2 before 3; clang 14 checks the cacheMutex half, and only under
// -Wthread-safety-beta, which every clang build of the library turns on. The rest it cannot check:
// a lock named by a function's result (DicoMutex(), the pools' mutexes) is accepted and ignored;
// the object's lock is private to the public class; the pool and table mutexes are private to
// their files, and the locks above them live in higher layers, which they must not name; and the
// order between an implementation and its extensions is between two objects of one class, which
// the analysis does not tell apart.
#ifndef QORTS_RUNTIME_LOCK_ORDER_H
#define QORTS_RUNTIME_LOCK_ORDER_H
#endif  // QORTS_RUNTIME_LOCK_ORDER_H
