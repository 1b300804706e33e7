/// @file
/// The base class of every object of the object model, and a plain atomic reference counter.
#ifndef QORSYSTS_BASE_UNKNOWN_H
#define QORSYSTS_BASE_UNKNOWN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "QorSysTSExport.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"
#include "QorSysTSSmartMutex.h"

namespace qorts {
struct BaseUnknownAccess;
}

extern "C" {
/// The allocation of the objects of QorSysTSBaseUnknown and QorSysTSRefCounterUnknown, whose
/// class-scope operator new and delete forward here. Without the guard (QorSysTSTrace=guard) it is
/// the library's plain global operator new; with it an ended object's memory is kept for a while, in
/// a bounded quarantine, so that a later call on the object is caught and named. Code that
/// constructs such an object in memory of its own writes the global placement new (the class-scope
/// operator new hides the global placement forms), and its objects are never kept. Throws nothing;
/// any thread.
/// @param size the block's size in bytes.
/// @param alignment 0, or at most the default alignment: the default; else the alignment.
/// @return the block, or null when memory runs out.
QORTS_API void* QorSysTSAllocateObject(std::size_t size, std::size_t alignment) noexcept;
/// Frees a block of QorSysTSAllocateObject. Throws nothing; any thread.
/// @param block the block; null does nothing.
/// @param size its size, or 0 when it is not known (the memory is then never kept).
/// @param alignment the alignment it was allocated with.
QORTS_API void QorSysTSFreeObject(void* block, std::size_t size, std::size_t alignment) noexcept;
}

/// @cond INTERNAL
// The class-scope allocation functions of the base classes: the standard forms of operator new
// (plain, nothrow, aligned, placement) and the sized deletes, through the functions above. Only
// sized usual deletes are declared, so that a delete-expression passes the object's size.
#if defined(__cpp_exceptions) || defined(_CPPUNWIND)
#define QORTS_BAD_ALLOC() throw std::bad_alloc()
#else
#define QORTS_BAD_ALLOC() std::abort()
#endif
#define QORTS_OBJECT_ALLOCATION                                                                                 \
 public:                                                                                                        \
  static void* operator new(std::size_t size) {                                                                \
    void* block = QorSysTSAllocateObject(size, 0);                                                              \
    if (block == nullptr) QORTS_BAD_ALLOC();                                                                    \
    return block;                                                                                               \
  }                                                                                                             \
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {                                \
    return QorSysTSAllocateObject(size, 0);                                                                     \
  }                                                                                                             \
  static void* operator new(std::size_t size, std::align_val_t alignment) {                                    \
    void* block = QorSysTSAllocateObject(size, static_cast<std::size_t>(alignment));                           \
    if (block == nullptr) QORTS_BAD_ALLOC();                                                                    \
    return block;                                                                                               \
  }                                                                                                             \
  static void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {    \
    return QorSysTSAllocateObject(size, static_cast<std::size_t>(alignment));                                  \
  }                                                                                                             \
  static void* operator new(std::size_t, void* place) noexcept { return place; }                              \
  static void operator delete(void* block, std::size_t size) noexcept { QorSysTSFreeObject(block, size, 0); } \
  static void operator delete(void* block, std::size_t size, std::align_val_t alignment) noexcept {           \
    QorSysTSFreeObject(block, size, static_cast<std::size_t>(alignment));                                      \
  }                                                                                                             \
  /* The matching deletes of a nothrow or placement new whose constructor throws. */                           \
  static void operator delete(void* block, const std::nothrow_t&) noexcept { QorSysTSFreeObject(block, 0, 0); } \
  static void operator delete(void* block, std::align_val_t alignment, const std::nothrow_t&) noexcept {      \
    QorSysTSFreeObject(block, 0, static_cast<std::size_t>(alignment));                                         \
  }                                                                                                             \
  static void operator delete(void*, void*) noexcept {}
/// @endcond

// clang's thread-safety analysis sees ObjectLock hold the object's lock for its scope. Empty on
// compilers without the attributes.
#if defined(__has_attribute)
#if __has_attribute(scoped_lockable) && __has_attribute(acquire_capability)
#define QORTS_OBJECT_LOCK_ANNOTATION(x) __attribute__((x))
#endif
#endif
#if !defined(QORTS_OBJECT_LOCK_ANNOTATION)
#define QORTS_OBJECT_LOCK_ANNOTATION(x)
#endif

/// @cond INTERNAL
// A static member that the exported class keeps to itself.
#if defined(_WIN32)
#define QORTS_PRIVATE_STATIC
#else
#define QORTS_PRIVATE_STATIC __attribute__((visibility("hidden")))
#endif
/// @endcond

/// An IUnknown with a reference count, an optional recursive mutex and one link field. Its meta
/// object (GetMetaObject) decides how it behaves: an object whose meta object is an extension class
/// forwards to the implementation object that it extends; every other object is an implementation
/// object, which answers IUnknown and CLSID_QorSysTSBaseUnknown itself, asks its meta object for
/// every other interface, and destroys its cached extensions with itself.
///
/// A fully thread-safe object (constructed with a non-zero flag) guards its count and extension
/// list with its own mutex, which it holds while its meta object resolves an interface and while
/// the creator runs (an object without cached extensions counts its references without it, but
/// the Release that ends it waits for the mutex); any thread may use it. Any other object takes
/// no lock and serves one thread at a time. Objects end only through Release.
class QORTS_API QorSysTSBaseUnknown : public IUnknown {
  QORTS_OBJECT_ALLOCATION

 public:
  /// A new object with count 1, the caller's reference.
  /// @param fullyThreadSafe non-zero: fully thread safe, with a recursive mutex of its own; 0: no
  ///        mutex, one thread at a time.
  explicit QorSysTSBaseUnknown(unsigned char fullyThreadSafe);

  /// Asks for the interface `iid`. IUnknown and CLSID_QorSysTSBaseUnknown answer the object
  /// itself; any other identifier is resolved by the meta object (its cache, the dictionaries, which
  /// may be read and may load libraries, then its base class) and the creator found is called. A
  /// fully thread-safe object holds its own lock across all of that, creator included; an extension
  /// object forwards the request to its implementation. No C++ exception leaves it: a creator that
  /// throws is answered as if it had made nothing, with one line on stderr.
  /// @param iid the identifier of the interface asked for.
  /// @param out gets a new reference on success, null on failure.
  /// @return S_OK; E_NOINTERFACE; or E_UNEXPECTED alone, touching nothing, for a null out.
  HRESULT QueryInterface(const GUID& iid, void** out) override;
  /// Adds a reference. A cached extension counts on its implementation (its AddRef is the
  /// implementation's), a transient one adds to its implementation too. Takes the object's lock
  /// when it has one, unless the object has no link (no cached extension, or no implementation)
  /// or is a cached extension.
  /// @return the new count.
  QorSysTSRefCount AddRef() override;
  /// Drops a reference. At 0 the object is destroyed; an implementation object destroys its cached
  /// extensions with itself. Takes the object's lock when it has one, unless the object has no link
  /// and the Release leaves a reference; a cached extension's is its implementation's Release,
  /// under the implementation's lock.
  /// @return the new count.
  QorSysTSRefCount Release() override;
  /// The meta object of the object's class; derived classes return their own (QORTS_META_OBJECT
  /// writes the override).
  /// @return the meta object; null makes an object that answers no interface.
  virtual QorSysTSMetaClass* GetMetaObject() const;

  /// The meta object of QorSysTSBaseUnknown itself, created on first use (takes the dictionary
  /// mutex then); the base meta object of client implementation classes.
  /// @return the meta object, null when it could not be made.
  static QorSysTSMetaClass* MetaObject();
  /// @return the name of MetaObject(), "QorSysTSBaseUnknown" (null when it could not be made).
  static const char* ClassName();
  /// @return the class identifier of MetaObject(), CLSID_QorSysTSBaseUnknown.
  static const GUID& ClassId();

  /// Copies nothing: count, lock and link stay the object's own.
  /// @return this object.
  QorSysTSBaseUnknown& operator=(const QorSysTSBaseUnknown&);

  /// @return the class name of the object's meta object, or null without one.
  const char* IsA() const;
  /// Whether the object's class or one of its bases is named `name`.
  /// @param name the class name.
  /// @return 1 or 0.
  int IsAKindOf(const char* name) const;
  /// @return 1 when the object holds a mutex of its own, else 0.
  unsigned char IsFullyThreadSafe();

 protected:
  /// Objects end through Release.
  virtual ~QorSysTSBaseUnknown();
  /// Takes the object's lock, as ObjectLock does (see there); does nothing on an object built
  /// without a lock.
  void Lock();
  /// Lets go of what the matching Lock took.
  void Unlock();

  /// Holds the object's own lock for one scope, in a fully thread-safe object's own code; takes
  /// nothing for an object built without a lock. It is the recursive lock that the library holds
  /// across the object's QueryInterface (creators included), AddRef, Release and tie operations,
  /// so code that holds it may call those.
  ///   int Document::ShapeCount() { ObjectLock lock(this); return shapeCount_; }
  /// The objects' locks nest in one order, which the library keeps on every way in and code that
  /// holds them must keep too:
  ///  - An implementation object's lock comes before the lock of any of its extensions. The lock
  ///    of an extension with a link takes its implementation's lock first and lets it go last, so
  ///    while an extension holds its lock other threads wait to use its implementation or the
  ///    implementation's other extensions: their QueryInterface, ties and extension lookups, and
  ///    every AddRef and Release that takes a lock (an implementation without cached extensions
  ///    counts without it, see there). A creator running under the implementation's lock may use
  ///    the implementation's extensions; an extension's code under its own lock may use its
  ///    implementation.
  ///  - Every object's lock comes before the library's own locks; the locks of unrelated objects
  ///    have no order of the library's: code that nests them keeps one order of its own.
  /// Never wait under it for another thread that uses the object or, for an extension, its
  /// implementation or the implementation's other extensions: that thread waits for this one.
  /// A lock that an extension's creator takes on its new object and keeps across the lookup is
  /// joined by the implementation's lock when the lookup links the object, and both go with the
  /// matching unlock; the lookup waits for any other thread that holds the new object's lock.
  /// To the analysis it holds the object's lock for the scope, also on an object without one
  /// (which serves one thread).
  class QORTS_OBJECT_LOCK_ANNOTATION(scoped_lockable) ObjectLock {
   public:
    /// Takes the object's lock, if it has one.
    /// @param object the object, which must outlive the lock.
    explicit ObjectLock(QorSysTSBaseUnknown* object) QORTS_OBJECT_LOCK_ANNOTATION(acquire_capability(object->mutex))
        : object_(object->mutex.HasMutex() ? object : nullptr) {
      if (object_ != nullptr) object_->Lock();
    }
    /// Lets the lock go.
    ~ObjectLock() QORTS_OBJECT_LOCK_ANNOTATION(release_capability()) {
      if (object_ != nullptr) object_->Unlock();
    }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;

   private:
    QorSysTSBaseUnknown* object_;
  };

 private:
  friend struct qorts::BaseUnknownAccess;

  /// The object's own lock, on a fully thread-safe object; taken through Lock and Unlock, in the
  /// order that ObjectLock describes (the library's runtime/LockOrder.h, 1).
  qorts::QorSmartMutex mutex;
  /// On a fully thread-safe object changed by atomic read-modify-writes: under `mutex`, except
  /// that AddRef and a Release that leaves references count without it when `link` is null (the
  /// Release that ends the object takes it). A cached extension stores its implementation's count
  /// here without taking a lock while other threads may read it.
  std::atomic<uint32_t> count;
  /// On an implementation object: the head of its list of cached extensions. On an extension
  /// object: its implementation, with a mark in the lowest bit, set once under the
  /// implementation's lock and its own, and read without them.
  std::atomic<void*> link;
  /// The meta object of this class itself, set once by MetaObject(). Kept out of the exported
  /// names: only the library's own code reads it.
  static std::atomic<QorSysTSMetaClass*> meta_object QORTS_PRIVATE_STATIC;
};

/// {6DADD843-BCD7-4107-B9E9-72342D738784}
extern QORTS_API const GUID CLSID_QorSysTSBaseUnknown;

/// A base class that holds nothing but an atomic reference count; Release destroys the object
/// when the count reaches 0.
class QORTS_API QorSysTSRefCounterUnknown {
  QORTS_OBJECT_ALLOCATION

 public:
  /// Count 1: the creator's reference.
  QorSysTSRefCounterUnknown();
  /// Adds one atomically; takes no lock.
  /// @return the new count.
  int AddRef();
  /// Drops one atomically; at 0 deletes the object. Takes no lock.
  /// @return the new count.
  int Release();
  /// Copies nothing: the count stays the object's own.
  /// @return this object.
  QorSysTSRefCounterUnknown& operator=(const QorSysTSRefCounterUnknown&);

 protected:
  /// Objects end through Release.
  virtual ~QorSysTSRefCounterUnknown();

 private:
  std::atomic<int32_t> count;
};

#undef QORTS_OBJECT_ALLOCATION
#undef QORTS_BAD_ALLOC
#undef QORTS_PRIVATE_STATIC
#undef QORTS_OBJECT_LOCK_ANNOTATION

#endif  // QORSYSTS_BASE_UNKNOWN_H
