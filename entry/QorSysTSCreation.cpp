// Creation of objects by class identifier (through the class library's class-object function)
// and by name (through a registered creation function or one looked up by symbol).
#include "QorSysTSCreation.h"

#include "dictionary/Dictionary.h"
#include "runtime/ClientCall.h"
#include "runtime/SymbolName.h"
#include "runtime/SysCalls.h"

namespace {

typedef HRESULT (*ClassObjectFunction)(const GUID& clsid, const GUID& iid, void** out);

constexpr char kClassFactorySymbol[] = "QorSysTSDllGetClassObject";

// A registration stores the client's ExternalObjectCreator in the untyped function field; it is
// turned back into exactly that type before the call, which keeps the call well defined.
ExternalObjectCreator AsExternalObjectCreator(void* function) {
  return reinterpret_cast<ExternalObjectCreator>(reinterpret_cast<void (*)()>(function));
}

// The object that a creation function makes from `arg`; null when it throws, which is reported
// as `function` names it.
QorSysTSBaseUnknown* CallCreationFunction(ExternalObjectCreator create, void* arg,
                                          const qorts::ClientFunction& function) {
  return qorts::CallClient<QorSysTSBaseUnknown*>(nullptr, [&] { return create(arg); }, [&] { return function; });
}

// Looks up the creation function of `name` (runtime/SymbolName.h) in `library` and calls it. The
// symbol is sized from the name, so no name is too long for it; it is freed before the call.
QorSysTSBaseUnknown* CreateBySymbol(const char* name, const char* library, void* arg) {
  char* symbol = qorts::ComposeSymbol(qorts::SymbolKind::kCreationFunction, name, nullptr);
  if (symbol == nullptr) return nullptr;
  void* address = qorts::FindClientFunction(library, symbol);
  qorts::Free(symbol);
  if (address == nullptr) return nullptr;
  ExternalObjectCreator create = AsExternalObjectCreator(address);
  return CallCreationFunction(create, arg,
                              qorts::ClientFunctionAt(qorts::ClientRole::kCreationFunction, create, name, library));
}

}  // namespace

HRESULT QorSysTSCreateInstance(const GUID& clsid, const GUID& iid, void** out) {
  const qorts::ClsidRecord* record = qorts::FindClassRecord(clsid);
  if (record == nullptr || record->libraryName == nullptr) return E_FAIL;
  // Looked up on every call: the class library decides what each request gives, and nothing
  // here outlives the request.
  void* address = qorts::FindClientFunction(record->libraryName, kClassFactorySymbol);
  if (address == nullptr) return E_FAIL;
  // No lock of this library is held here, so the class library may create and query freely.
  ClassObjectFunction factory = reinterpret_cast<ClassObjectFunction>(reinterpret_cast<void (*)()>(address));
  return qorts::CallClient<HRESULT>(
      E_FAIL, [&] { return factory(clsid, iid, out); },
      [&] {
        return qorts::ClientFunctionNamed(qorts::ClientRole::kClassFactory, kClassFactorySymbol, record->libraryName);
      });
}

QorSysTSBaseUnknown* QorSysTSCreateExternalObject(const char* name, const char* library, void* arg) {
  if (name == nullptr) return nullptr;
  const qorts::DicoEntry* entry = qorts::FindByNames(name, "CreateInterface", 1);
  if (entry != nullptr) {
    // Pairs with the release store of the registration that filled the field in.
    void* registered = entry->Function();
    if (registered != nullptr) {
      ExternalObjectCreator create = AsExternalObjectCreator(registered);
      return CallCreationFunction(create, arg,
                                  qorts::ClientFunctionAt(qorts::ClientRole::kCreationFunction, create, name));
    }
    // The caller's library wins over the one that the dictionary names.
    if (library == nullptr) library = entry->LibraryName();
  }
  if (library == nullptr) return nullptr;
  return CreateBySymbol(name, library, arg);
}
