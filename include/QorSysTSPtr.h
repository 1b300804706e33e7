/// @file
/// A pointer that holds one reference of an interface or an object of the object model.
#ifndef QORSYSTS_PTR_H
#define QORSYSTS_PTR_H

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>

/// Holds one reference of a T (any type with AddRef and Release: an interface, an object, a
/// QorSysTSRefCounterUnknown): a copy adds a reference, a move hands the reference over, and the
/// pointer releases its reference when it is destroyed, reset or assigned. It never converts to a
/// raw pointer by itself: Get() says so where one is needed.
///
/// @code
/// QorSysTSPtr<IShape> shape;
/// object->QueryInterface(IID_IShape, shape.Put());   // shape holds the reference handed out
/// if (shape) std::printf("%f\n", shape->Area());
/// @endcode
///
/// Thread-safety: one pointer is used by one thread at a time, like any value; the counting is the
/// object's, as thread safe as the object is.
/// @tparam T the interface or object type held.
template <class T>
class QorSysTSPtr {
 public:
  /// An empty pointer.
  QorSysTSPtr() noexcept = default;
  /// An empty pointer, from nullptr.
  QorSysTSPtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor): an empty pointer
  /// Adds a reference of its own to `pointer`. To take over a reference that was handed out, use
  /// Attach.
  /// @param pointer the interface or object to hold; null holds nothing.
  explicit QorSysTSPtr(T* pointer) noexcept : pointer_(pointer) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  /// A copy: adds a reference to what `other` holds.
  /// @param other the pointer copied.
  QorSysTSPtr(const QorSysTSPtr& other) noexcept : QorSysTSPtr(other.pointer_) {}
  /// Takes over the reference of `other`, which is then empty; counts nothing.
  /// @param other the pointer moved from.
  QorSysTSPtr(QorSysTSPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  /// From a pointer to a type that converts to T (a derived interface or class): adds a reference.
  /// @tparam U the type held by `other`.
  /// @param other the pointer copied.
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  QorSysTSPtr(const QorSysTSPtr<U>& other) noexcept : QorSysTSPtr(other.Get()) {}  // NOLINT
  /// From a pointer to a type that converts to T: takes over its reference.
  /// @tparam U the type held by `other`.
  /// @param other the pointer moved from, then empty.
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  QorSysTSPtr(QorSysTSPtr<U>&& other) noexcept : pointer_(other.Detach()) {}  // NOLINT
  /// Releases the reference held, if any.
  ~QorSysTSPtr() { Reset(); }

  /// Holds what `other` holds. The new reference is taken before the old one is dropped, so that
  /// assigning a pointer to itself, or to one that only the old reference kept alive, is safe.
  /// @param other the pointer copied.
  /// @return this pointer.
  QorSysTSPtr& operator=(const QorSysTSPtr& other) noexcept {
    QorSysTSPtr(other).Swap(*this);
    return *this;
  }
  /// Takes over the reference of `other` and releases the one held before.
  /// @param other the pointer moved from, then empty.
  /// @return this pointer.
  QorSysTSPtr& operator=(QorSysTSPtr&& other) noexcept {
    QorSysTSPtr(std::move(other)).Swap(*this);
    return *this;
  }
  /// Releases the reference held; the pointer is then empty.
  /// @return this pointer.
  QorSysTSPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  /// @return the pointer held, or null; its reference stays with this pointer.
  T* Get() const noexcept { return pointer_; }
  /// Asserts that the pointer holds something, in a client built without NDEBUG.
  /// @return the pointer held, for a call through it; the pointer must not be empty.
  T* operator->() const noexcept {
    assert(pointer_ != nullptr && "-> on an empty QorSysTSPtr");
    return pointer_;
  }
  /// Asserts that the pointer holds something, in a client built without NDEBUG.
  /// @return what the pointer holds; the pointer must not be empty.
  T& operator*() const noexcept {
    assert(pointer_ != nullptr && "* on an empty QorSysTSPtr");
    return *pointer_;
  }
  /// @return whether the pointer holds something.
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  /// Releases the reference held, if any; the pointer is then empty.
  void Reset() noexcept {
    T* old = pointer_;
    pointer_ = nullptr;
    if (old != nullptr) old->Release();
  }
  /// Takes over a reference that the caller owns (a creator's result, an out-parameter) without
  /// adding one, and releases the reference held before.
  /// @param pointer the reference taken over, or null.
  void Attach(T* pointer) noexcept {
    T* old = pointer_;
    pointer_ = pointer;
    if (old != nullptr) old->Release();
  }
  /// Hands the reference held to the caller without releasing it; the pointer is then empty.
  /// @return the pointer whose reference the caller now owns, or null.
  T* Detach() noexcept {
    T* pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }
  /// Exchanges what the two pointers hold; counts nothing.
  /// @param other the other pointer.
  void Swap(QorSysTSPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

  /// The argument that Put() gives: converts to the `void**` of a QueryInterface-style call and,
  /// when the full expression ends, stores what the call wrote into the pointer.
  class OutParameter {
   public:
    /// @param owner the pointer that gets the result.
    explicit OutParameter(QorSysTSPtr& owner) noexcept : owner_(owner) {}
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;
    /// Stores the call's result, a reference that the owner then holds.
    ~OutParameter() { owner_.pointer_ = static_cast<T*>(raw_); }
    /// @return where the call writes its result.
    operator void**() noexcept { return &raw_; }  // NOLINT(google-explicit-constructor)

   private:
    QorSysTSPtr& owner_;
    void* raw_ = nullptr;
  };
  /// Releases the reference held and gives the `void**` that a QueryInterface-style call fills
  /// with a new reference, which the pointer then holds. Use it as the call's argument only: the
  /// result is stored when the full expression ends.
  /// @return the argument for the call.
  OutParameter Put() noexcept {
    Reset();
    return OutParameter(*this);
  }

 private:
  T* pointer_ = nullptr;
};

/// Whether two pointers hold the same address (of one interface: QorSysTSIsSameObject tells whether
/// two interfaces reach one object).
/// @param a, b the pointers compared.
/// @return whether they hold the same pointer.
template <class T, class U>
bool operator==(const QorSysTSPtr<T>& a, const QorSysTSPtr<U>& b) noexcept {
  return a.Get() == b.Get();
}
/// @param a, b the pointers compared.
/// @return whether they hold different pointers.
template <class T, class U>
bool operator!=(const QorSysTSPtr<T>& a, const QorSysTSPtr<U>& b) noexcept {
  return a.Get() != b.Get();
}

/// @param a the pointer compared with nullptr.
/// @return whether it is empty.
template <class T>
bool operator==(const QorSysTSPtr<T>& a, std::nullptr_t) noexcept {
  return a.Get() == nullptr;
}
/// @param a the pointer compared with nullptr.
/// @return whether it is empty.
template <class T>
bool operator==(std::nullptr_t, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() == nullptr;
}
/// @param a the pointer compared with nullptr.
/// @return whether it holds something.
template <class T>
bool operator!=(const QorSysTSPtr<T>& a, std::nullptr_t) noexcept {
  return a.Get() != nullptr;
}
/// @param a the pointer compared with nullptr.
/// @return whether it holds something.
template <class T>
bool operator!=(std::nullptr_t, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() != nullptr;
}
/// A pointer and a plain pointer of its type: equal when they hold the same address.
/// @param a the pointer.
/// @param b the plain pointer.
/// @return whether `a` holds `b`.
template <class T>
bool operator==(const QorSysTSPtr<T>& a, const T* b) noexcept {
  return a.Get() == b;
}
/// @param b the plain pointer.
/// @param a the pointer.
/// @return whether `a` holds `b`.
template <class T>
bool operator==(const T* b, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() == b;
}
/// @param a the pointer.
/// @param b the plain pointer.
/// @return whether `a` holds another pointer than `b`.
template <class T>
bool operator!=(const QorSysTSPtr<T>& a, const T* b) noexcept {
  return a.Get() != b;
}
/// @param b the plain pointer.
/// @param a the pointer.
/// @return whether `a` holds another pointer than `b`.
template <class T>
bool operator!=(const T* b, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() != b;
}

#endif  // QORSYSTS_PTR_H
