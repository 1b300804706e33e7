/// @file
/// Creation of objects by class identifier and by name, static registration of creation
/// functions, the GUID text form, and the library's marker export.
#ifndef QORSYSTS_CREATION_H
#define QORSYSTS_CREATION_H

#include "QorSysTSBaseUnknown.h"
#include "QorSysTSExport.h"
#include "QorSysTSMetaClass.h"
#include "QorSysTSPlatformTypes.h"

/// Creates an object by class identifier: the CLSID dictionaries name the class's library, and
/// that library's "QorSysTSDllGetClassObject" is called with the three arguments unchanged.
/// Reads the dictionary files on first use; the class library's function runs with no lock held.
/// QorSysTSCreateInstance<Interface>(clsid) gives the result as a QorSysTSPtr.
/// @param clsid the class identifier.
/// @param iid the identifier of the interface asked for.
/// @param out gets the interface, as the class factory stores it.
/// @return the class factory's answer as it came; E_FAIL, with *out untouched, when the class is
///         not declared, is declared without a library, or the library or its function cannot be
///         found, or when the function throws.
QORTS_API HRESULT QorSysTSCreateInstance(const GUID& clsid, const GUID& iid, void** out);

/// Creates an object by name: through the function registered for (name, "CreateInterface"), else
/// through "fctQorSysTSCreate" + name looked up anew in `library` (or, when library is null, in the
/// library that the dictionary names for the pair). Reads the dictionary files on first use; the
/// creation function runs with no lock held. QorSysTSCreate<Interface>(name) gives the result as a
/// QorSysTSPtr.
/// @param name the class name; null reads nothing and creates nothing.
/// @param library the library's base name, or null for the dictionary's.
/// @param arg passed to the creation function unchanged.
/// @return the object with one reference that the caller owns, as the function returns it; null
///         when there is neither a function nor a library that has it, or when it throws.
QORTS_API QorSysTSBaseUnknown* QorSysTSCreateExternalObject(const char* name, const char* library, void* arg);

/// Registers creation functions while a client library loads, for creation by name. The object
/// keeps nothing. QORTS_REGISTERED_CREATION_FUNCTION writes one.
class QORTS_API QorSysTSFillDictionary {
 public:
  /// Registers `fct` as the creation function of `className`. A class already registered with
  /// another function keeps its first one, and the entry store reports the conflict on stderr.
  /// Takes the dictionary mutex; never reads the dictionary files.
  /// @param className the class name.
  /// @param interfaceName must be exactly "CreateInterface" (case counts), else nothing is registered.
  /// @param fct an ExternalObjectCreator passed through QorSysTSAsInterfaceCreator; null registers
  ///        nothing.
  QorSysTSFillDictionary(const char* className, const char* interfaceName, InterfaceCreator fct);
  /// Does nothing.
  /// @param meta, otherMeta ignored.
  /// @param fct ignored.
  QorSysTSFillDictionary(const QorSysTSMetaClass* meta, const QorSysTSMetaClass* otherMeta, InterfaceCreator fct);
  /// Does nothing.
  /// @param meta, otherMeta ignored (null ones included).
  /// @return 1.
  static int InitMetaClasses(QorSysTSMetaClass* meta, QorSysTSMetaClass* otherMeta);
  /// There is nothing to copy.
  /// @return this object.
  QorSysTSFillDictionary& operator=(const QorSysTSFillDictionary&);
};

/// Converts an ExternalObjectCreator to the InterfaceCreator that QorSysTSFillDictionary takes,
/// without a cast warning. The registered function is called back as an ExternalObjectCreator.
/// @param creator the creation function.
/// @return the same function, as an InterfaceCreator.
inline InterfaceCreator QorSysTSAsInterfaceCreator(ExternalObjectCreator creator) {
  return reinterpret_cast<InterfaceCreator>(reinterpret_cast<void (*)()>(creator));
}

/// Converts the 38-byte braced text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (digits in either
/// case) to a GUID. Takes no lock.
/// @param text the text; null is refused.
/// @param out gets the GUID on success, is untouched otherwise.
/// @return 0 on success; 1 when the text is not 38 bytes long or lacks its braces.
QORTS_API int QorSysTSConvertStringToGUID(const char* text, GUID& out);

/// The library's marker export; does nothing.
/// @return 1.
extern "C" QORTS_API int VELTRANE_MOSA_INTERNAL_QorSysTSObjectModeler();

#endif  // QORSYSTS_CREATION_H
