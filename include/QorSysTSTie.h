/// @file
/// The tie: the interface object that an interface creator hands out for an object.
#ifndef QORSYSTS_TIE_H
#define QORSYSTS_TIE_H

#include <cstdint>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExtensions.h"
#include "QorSysTSPlatformTypes.h"

/// Implements one interface by calling an object of the class Class. It counts its own references
/// with the library's tie operations (QorSysTSTIEInternal), which keep the object alive while the
/// tie lives and forward QueryInterface to the object; it is destroyed with its last Release.
/// A derived tie implements the interface's own functions through Object():
/// @code
/// class CircleShape final : public QorSysTSTie<IShape, Circle> {
///  public:
///   using QorSysTSTie::QorSysTSTie;
///   double Area() override { return 3.14159 * Object()->Radius() * Object()->Radius(); }
/// };
/// QORTS_TIE_CREATOR(IShape, Circle, CircleShape)   // (QorSysTSPlugin.h)
/// @endcode
/// Thread-safety: its counts are kept under the object's lock, so a tie of a fully thread-safe
/// object may be used by any thread.
/// @tparam Interface the interface implemented.
/// @tparam Class the object's class.
template <class Interface, class Class = QorSysTSBaseUnknown>
class QorSysTSTie : public Interface {
 public:
  /// The tie starts with one reference: the one that QueryInterface hands to its caller, for which
  /// QueryInterface has already raised the object's count.
  /// @param object the object that the tie stands for.
  explicit QorSysTSTie(QorSysTSBaseUnknown* object) : object_(object) {}
  QorSysTSTie(const QorSysTSTie&) = delete;
  QorSysTSTie& operator=(const QorSysTSTie&) = delete;

  /// The object's QueryInterface.
  /// @param iid the interface asked for.
  /// @param out gets the interface, or null.
  /// @return the object's answer.
  HRESULT QueryInterface(const GUID& iid, void** out) override {
    return QorSysTSTIEInternal::Tie_Query(object_, iid, out);
  }
  /// Adds a reference to the tie and to the object.
  /// @return the tie's new count.
  QorSysTSRefCount AddRef() override { return QorSysTSTIEInternal::Tie_AddRef(count_, object_); }
  /// Drops a reference from the tie and from the object; the last one deletes the tie.
  /// @return the tie's new count.
  QorSysTSRefCount Release() override {
    unsigned char destroyed = 0;
    const uint32_t left = QorSysTSTIEInternal::Tie_Release(count_, object_, destroyed);
    if (destroyed) delete this;
    return left;
  }

 protected:
  /// Ties end through Release.
  virtual ~QorSysTSTie() = default;
  /// @return the object that the tie stands for.
  Class* Object() const { return static_cast<Class*>(object_); }

 private:
  QorSysTSBaseUnknown* object_;
  int32_t count_ = 1;  ///< guarded by the object's lock (the tie operations take it)
};

#endif  // QORSYSTS_TIE_H
