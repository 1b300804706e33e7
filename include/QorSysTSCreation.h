// Creation of objects by class identifier and by name, static registration of creation
// functions, the GUID text form, and the library's marker export.
#ifndef QORSYSTS_CREATION_H
#define QORSYSTS_CREATION_H

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExport.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"

// Creates an object by class identifier: the CLSID dictionaries name the class's library, and
// that library's "QorSysTSDllGetClassObject" is called with the three arguments unchanged; its
// result is returned as it came. E_FAIL, with *out untouched, when the class is not declared, is
// declared without a library, or the library or its function cannot be found. Reads the
// dictionary files on first use; the class library's function runs with no lock held.
QORTS_API HRESULT QorSysTSCreateInstance(const GUID& clsid, const GUID& iid, void** out);

// Creates an object by name: through the function registered for (name, "CreateInterface"), else
// through "fctQorSysTSCreate" + name looked up anew in `library` (or, when library is null, in the
// library that the dictionary names for the pair). Returns what the function returns, or null for
// a null name (nothing read) or when there is neither a function nor a library that has it.
// Reads the dictionary files on first use; the creation function runs with no lock held.
QORTS_API QorSysTSBaseUnknown* QorSysTSCreateExternalObject(const char* name, const char* library, void* arg);

// Registers creation functions while a client library loads. The object keeps nothing.
class QORTS_API QorSysTSFillDictionary {
 public:
  // Registers fct, an ExternalObjectCreator passed through QorSysTSAsInterfaceCreator, as the
  // creation function of className. Registers nothing when an argument is null or interfaceName
  // is not exactly "CreateInterface" (case counts). A class already registered with another
  // function keeps its first one, and the entry store reports the conflict on stderr. Takes the
  // dictionary mutex; never reads the dictionary files.
  QorSysTSFillDictionary(const char* className, const char* interfaceName, InterfaceCreator fct);
  // Does nothing.
  QorSysTSFillDictionary(const QorSysTSMetaClass* meta, const QorSysTSMetaClass* otherMeta, InterfaceCreator fct);
  // Does nothing and returns 1, for any arguments (null ones included).
  static int InitMetaClasses(QorSysTSMetaClass* meta, QorSysTSMetaClass* otherMeta);
  // Returns this object; there is nothing to copy.
  QorSysTSFillDictionary& operator=(const QorSysTSFillDictionary&);
};

// Converts an ExternalObjectCreator to the InterfaceCreator that QorSysTSFillDictionary takes.
// The registered function is called back as an ExternalObjectCreator.
inline InterfaceCreator QorSysTSAsInterfaceCreator(ExternalObjectCreator creator) {
  return reinterpret_cast<InterfaceCreator>(reinterpret_cast<void (*)()>(creator));
}

// Converts the 38-byte braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (digits in either
// case) to a GUID. Returns 0 and fills `out`, or 1 with `out` untouched when the text is not 38
// bytes long or lacks its braces (also for null). Takes no lock.
QORTS_API int QorSysTSConvertStringToGUID(const char* text, GUID& out);

// Marker export of the library; does nothing and returns 1.
extern "C" QORTS_API int VELTRANE_MOSA_INTERNAL_QorSysTSObjectModeler();

#endif  // QORSYSTS_CREATION_H
