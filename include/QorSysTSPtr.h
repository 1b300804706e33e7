// A pointer that holds one reference of an interface or an object of the object model.
#ifndef QORSYSTS_PTR_H
#define QORSYSTS_PTR_H

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>

// Holds one reference of a T (any type with AddRef and Release: an interface, an object, a
// QorSysTSRefCounterUnknown): a copy adds a reference, a move hands the reference over, and the
// pointer releases its reference when it is destroyed, reset or assigned. It never converts to a
// raw pointer by itself: Get() says so where one is needed.
//
//   QorSysTSPtr<IShape> shape;
//   object->QueryInterface(IID_IShape, shape.Put());   // shape holds the reference handed out
//   if (shape) std::printf("%f\n", shape->Area());
template <class T>
class QorSysTSPtr {
 public:
  QorSysTSPtr() noexcept = default;
  QorSysTSPtr(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor): an empty pointer
  // Adds a reference of its own to `pointer` (null holds nothing). To take over a reference that
  // was handed out, use Attach.
  explicit QorSysTSPtr(T* pointer) noexcept : pointer_(pointer) {
    if (pointer_ != nullptr) pointer_->AddRef();
  }
  QorSysTSPtr(const QorSysTSPtr& other) noexcept : QorSysTSPtr(other.pointer_) {}
  QorSysTSPtr(QorSysTSPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  // From a pointer to a type that converts to T (a derived interface or class).
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  QorSysTSPtr(const QorSysTSPtr<U>& other) noexcept : QorSysTSPtr(other.Get()) {}  // NOLINT
  template <class U, class = typename std::enable_if<std::is_convertible<U*, T*>::value>::type>
  QorSysTSPtr(QorSysTSPtr<U>&& other) noexcept : pointer_(other.Detach()) {}  // NOLINT
  ~QorSysTSPtr() { Reset(); }

  // The new reference is taken before the old one is dropped, so that assigning a pointer to
  // itself, or to one that only the old reference kept alive, is safe.
  QorSysTSPtr& operator=(const QorSysTSPtr& other) noexcept {
    QorSysTSPtr(other).Swap(*this);
    return *this;
  }
  QorSysTSPtr& operator=(QorSysTSPtr&& other) noexcept {
    QorSysTSPtr(std::move(other)).Swap(*this);
    return *this;
  }
  QorSysTSPtr& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }

  T* Get() const noexcept { return pointer_; }
  // Both assert that the pointer holds something, in a client built without NDEBUG.
  T* operator->() const noexcept {
    assert(pointer_ != nullptr && "-> on an empty QorSysTSPtr");
    return pointer_;
  }
  T& operator*() const noexcept {
    assert(pointer_ != nullptr && "* on an empty QorSysTSPtr");
    return *pointer_;
  }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // Releases the reference held, if any; the pointer is then empty.
  void Reset() noexcept {
    T* old = pointer_;
    pointer_ = nullptr;
    if (old != nullptr) old->Release();
  }
  // Takes over a reference that the caller owns (a creator's result, an out-parameter) without
  // adding one, and releases the reference held before.
  void Attach(T* pointer) noexcept {
    T* old = pointer_;
    pointer_ = pointer;
    if (old != nullptr) old->Release();
  }
  // Hands the reference held to the caller without releasing it; the pointer is then empty.
  T* Detach() noexcept {
    T* pointer = pointer_;
    pointer_ = nullptr;
    return pointer;
  }
  void Swap(QorSysTSPtr& other) noexcept { std::swap(pointer_, other.pointer_); }

  // Releases the reference held and gives the void** that a QueryInterface-style call fills
  // with a new reference, which the pointer then holds. Use it as the call's argument only: the
  // result is stored when the full expression ends.
  class OutParameter {
   public:
    explicit OutParameter(QorSysTSPtr& owner) noexcept : owner_(owner) {}
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;
    ~OutParameter() { owner_.pointer_ = static_cast<T*>(raw_); }
    operator void**() noexcept { return &raw_; }  // NOLINT(google-explicit-constructor)

   private:
    QorSysTSPtr& owner_;
    void* raw_ = nullptr;
  };
  OutParameter Put() noexcept {
    Reset();
    return OutParameter(*this);
  }

 private:
  T* pointer_ = nullptr;
};

template <class T, class U>
bool operator==(const QorSysTSPtr<T>& a, const QorSysTSPtr<U>& b) noexcept {
  return a.Get() == b.Get();
}
template <class T, class U>
bool operator!=(const QorSysTSPtr<T>& a, const QorSysTSPtr<U>& b) noexcept {
  return a.Get() != b.Get();
}

// An empty pointer equals nullptr.
template <class T>
bool operator==(const QorSysTSPtr<T>& a, std::nullptr_t) noexcept {
  return a.Get() == nullptr;
}
template <class T>
bool operator==(std::nullptr_t, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() == nullptr;
}
template <class T>
bool operator!=(const QorSysTSPtr<T>& a, std::nullptr_t) noexcept {
  return a.Get() != nullptr;
}
template <class T>
bool operator!=(std::nullptr_t, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() != nullptr;
}
// A pointer and a plain pointer of the same type are equal when they hold the same address (of
// one interface: QorSysTSIsSameObject tells whether two interfaces reach one object).
template <class T>
bool operator==(const QorSysTSPtr<T>& a, const T* b) noexcept {
  return a.Get() == b;
}
template <class T>
bool operator==(const T* b, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() == b;
}
template <class T>
bool operator!=(const QorSysTSPtr<T>& a, const T* b) noexcept {
  return a.Get() != b;
}
template <class T>
bool operator!=(const T* b, const QorSysTSPtr<T>& a) noexcept {
  return a.Get() != b;
}

#endif  // QORSYSTS_PTR_H
