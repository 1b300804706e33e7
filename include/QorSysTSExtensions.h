/// @file
/// Operations that client creators use to find or create the extension object behind an interface
/// and to count the references of a tie (an interface object that holds an object).
#ifndef QORSYSTS_EXTENSIONS_H
#define QORSYSTS_EXTENSIONS_H

#include <cstdint>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExport.h"
#include "QorSysTSMetaClass.h"

/// The extension objects behind an interface, for interface creators.
class QORTS_API QorSysTSBOAInternal {
 public:
  /// The extension object of the class `meta` for `implementation`. No count is changed. Locks a
  /// fully thread-safe implementation.
  /// @param implementation the implementation object; an extension object gives null.
  /// @param meta the extension class's meta object.
  /// @param creator makes a new extension object; may be null when the extension is cached and
  ///        already made.
  /// @return the listed extension for a cached extension class (made by `creator` on first use), a
  ///         new one for a transient extension class, or the implementation itself when `meta` is no
  ///         extension class and the implementation is a kind of it; null otherwise, and when the
  ///         creator throws.
  static IUnknown* CreateBOA(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                             ExtensionCreator creator);
  /// Copies nothing: the class holds no data.
  /// @return this object.
  QorSysTSBOAInternal& operator=(const QorSysTSBOAInternal&);
};

/// The tie operations: the extension behind a tie, and the counts of a tie (an interface object
/// that holds an object). QorSysTSTie uses them.
class QORTS_API QorSysTSTIEInternal {
 public:
  /// As CreateBOA, the object going to `result`.
  /// @param implementation the implementation object.
  /// @param meta the extension class's meta object.
  /// @param creator makes a new extension object, or null.
  /// @param result gets the extension object, or null.
  /// @return S_OK when `result` is non-null, E_FAIL otherwise.
  static HRESULT Tie_Construct(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                               ExtensionCreator creator, QorSysTSBaseUnknown*& result);
  /// The object's QueryInterface.
  /// @param object the object that the tie stands for.
  /// @param iid the interface asked for.
  /// @param out gets the interface, or null.
  /// @return the object's answer; E_UNEXPECTED with *out null for a null object.
  static HRESULT Tie_Query(QorSysTSBaseUnknown* object, const GUID& iid, void** out);
  /// Adds one to the tie count and a reference to the object, under the object's lock (for a
  /// cached or transient extension, its implementation's lock first, then the object's).
  /// @param count the tie's count.
  /// @param object the object that the tie stands for.
  /// @return the new tie count.
  static uint32_t Tie_AddRef(int32_t& count, QorSysTSBaseUnknown* object);
  /// Drops one from the tie count and a reference from the object, under the same locks as
  /// Tie_AddRef. At tie count 0 clears `object` and sets `destroyed` to 1: the tie then deletes
  /// itself, touching neither object again.
  /// @param count the tie's count.
  /// @param object the object that the tie stands for; cleared at count 0.
  /// @param destroyed set to 1 at count 0.
  /// @return the new tie count.
  static uint32_t Tie_Release(int32_t& count, QorSysTSBaseUnknown*& object, unsigned char& destroyed);
  /// Copies nothing: the class holds no data.
  /// @return this object.
  QorSysTSTIEInternal& operator=(const QorSysTSTIEInternal&);
};

#endif  // QORSYSTS_EXTENSIONS_H
