// Operations that client creators use to find or create the extension object behind an interface
// and to count the references of a tie (an interface object that holds an object).
#ifndef QORSYSTS_EXTENSIONS_H
#define QORSYSTS_EXTENSIONS_H

#include <cstdint>

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExport.h"
#include "QorSysTSMetaClass.h"

class QORTS_API QorSysTSBOAInternal {
 public:
  // The extension object of the class `meta` for `implementation`: the listed one for a cached
  // extension class (made by `creator` on first use), a new one for a transient extension class,
  // or the implementation itself when `meta` is no extension class and the implementation is a
  // kind of it. Null otherwise. No count is changed. Locks a fully thread-safe implementation.
  // `creator` may be null when the extension is cached and already made.
  static IUnknown* CreateBOA(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                             ExtensionCreator creator);
  // Copies nothing: the class holds no data.
  QorSysTSBOAInternal& operator=(const QorSysTSBOAInternal&);
};

class QORTS_API QorSysTSTIEInternal {
 public:
  // As CreateBOA, the object going to `result`: S_OK when it is non-null, E_FAIL otherwise.
  static HRESULT Tie_Construct(QorSysTSBaseUnknown* implementation, const QorSysTSMetaClass* meta,
                               ExtensionCreator creator, QorSysTSBaseUnknown*& result);
  // The object's QueryInterface; E_UNEXPECTED with *out null for a null object.
  static HRESULT Tie_Query(QorSysTSBaseUnknown* object, const GUID& iid, void** out);
  // Adds one to the tie count and a reference to the object, under the object's lock (for a
  // cached or transient extension, its implementation's lock first, then the object's).
  static uint32_t Tie_AddRef(int32_t& count, QorSysTSBaseUnknown* object);
  // Drops one from the tie count and a reference from the object, under the same locks as
  // Tie_AddRef. At tie count 0 clears `object` and sets `destroyed` to 1.
  static uint32_t Tie_Release(int32_t& count, QorSysTSBaseUnknown*& object, unsigned char& destroyed);
  // Copies nothing: the class holds no data.
  QorSysTSTIEInternal& operator=(const QorSysTSTIEInternal&);
};

#endif  // QORSYSTS_EXTENSIONS_H
