// Creation of objects by class identifier (through the class library's class-object function)
// and by name (through a registered creation function or one looked up by symbol).
#include "QorSysTSCreation.h"

#include <cstdint>
#include <cstring>

#include "QorSysTSGuid.h"
#include "dictionary/Dictionary.h"
#include "runtime/ClientCall.h"
#include "runtime/SymbolName.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"

namespace {

typedef HRESULT (*ClassObjectFunction)(const GUID& clsid, const GUID& iid, void** out);

constexpr char kClassFactorySymbol[] = "QorSysTSDllGetClassObject";

// A registration stores the client's ExternalObjectCreator in the untyped function field; it is
// turned back into exactly that type before the call, which keeps the call well defined.
ExternalObjectCreator AsExternalObjectCreator(void* function) {
  return reinterpret_cast<ExternalObjectCreator>(reinterpret_cast<void (*)()>(function));
}

// The trace of the creation steps (QorSysTSTrace=create); each returns what the caller returns.
HRESULT TraceNoClass(const GUID& clsid, const qorts::ClsidRecord* record) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char text[39];
    QorSysTSGuidToText(clsid, text);
    qorts::TraceLine(qorts::kTraceCreate, "class %s: %s", text,
                     record == nullptr ? "no .clsidts line declares the identifier"
                                       : "its .clsidts line names no library");
  }
  return E_FAIL;
}

HRESULT TraceNoClassObject(const GUID& clsid, const char* library) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char text[39];
    QorSysTSGuidToText(clsid, text);
    qorts::TraceLine(qorts::kTraceCreate, "class %s: no %s in library %s", text, kClassFactorySymbol, library);
  }
  return E_FAIL;
}

HRESULT TraceClassObjectResult(const GUID& clsid, const char* library, HRESULT result) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char text[39];
    QorSysTSGuidToText(clsid, text);
    qorts::TraceLine(qorts::kTraceCreate, "class %s: %s of library %s returned 0x%08lX", text, kClassFactorySymbol,
                     library, static_cast<unsigned long>(static_cast<uint32_t>(result)));
  }
  return result;
}

QorSysTSBaseUnknown* TraceNoLibrary(const char* name, const qorts::DicoEntry* entry) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    if (entry == nullptr) {
      qorts::TraceLine(qorts::kTraceCreate,
                       "no registration and no library for %s (a registration exists only once its library is loaded)",
                       name);
    } else {
      qorts::TraceLine(qorts::kTraceCreate, "%s: no registration yet, and its CreateInterface line names no library",
                       name);
    }
  }
  return nullptr;
}

void TraceNoCreationFunction(const char* name, const char* symbol, const char* library) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    qorts::TraceLine(qorts::kTraceCreate, "%s: no registration, and no %s in library %s", name, symbol, library);
  }
}

QorSysTSBaseUnknown* TraceMade(const char* name, const char* how, QorSysTSBaseUnknown* made) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    qorts::TraceLine(qorts::kTraceCreate, "%s: %s made %s", name, how, made != nullptr ? "an object" : "nothing");
  }
  return made;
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
  if (address == nullptr) TraceNoCreationFunction(name, symbol, library);
  qorts::Free(symbol);
  if (address == nullptr) return nullptr;
  ExternalObjectCreator create = AsExternalObjectCreator(address);
  const qorts::ClientFunction function =
      qorts::ClientFunctionAt(qorts::ClientRole::kCreationFunction, create, name, library);
  return TraceMade(name, "the creation function of its library", CallCreationFunction(create, arg, function));
}

}  // namespace

HRESULT QorSysTSCreateInstance(const GUID& clsid, const GUID& iid, void** out) {
  const qorts::ClsidRecord* record = qorts::FindClassRecord(clsid);
  if (record == nullptr || record->libraryName == nullptr) return TraceNoClass(clsid, record);
  // Looked up on every call: the class library decides what each request gives, and nothing
  // here outlives the request.
  void* address = qorts::FindClientFunction(record->libraryName, kClassFactorySymbol);
  if (address == nullptr) return TraceNoClassObject(clsid, record->libraryName);
  // No lock of this library is held here, so the class library may create and query freely.
  ClassObjectFunction factory = reinterpret_cast<ClassObjectFunction>(reinterpret_cast<void (*)()>(address));
  return TraceClassObjectResult(clsid, record->libraryName, qorts::CallClient<HRESULT>(
      E_FAIL, [&] { return factory(clsid, iid, out); },
      [&] {
        return qorts::ClientFunctionNamed(qorts::ClientRole::kClassFactory, kClassFactorySymbol, record->libraryName);
      }));
}

QorSysTSBaseUnknown* QorSysTSCreateExternalObject(const char* name, const char* library, void* arg) {
  if (name == nullptr) return nullptr;
  const qorts::DicoEntry* entry = qorts::FindByNames(name, "CreateInterface", 1);
  if (entry != nullptr) {
    // Pairs with the release store of the registration that filled the field in.
    void* registered = entry->Function();
    if (registered != nullptr) {
      ExternalObjectCreator create = AsExternalObjectCreator(registered);
      const qorts::ClientFunction function =
          qorts::ClientFunctionAt(qorts::ClientRole::kCreationFunction, create, name);
      return TraceMade(name, "its registered creation function", CallCreationFunction(create, arg, function));
    }
    // The caller's library wins over the one that the dictionary names.
    if (library == nullptr) library = entry->LibraryName();
  }
  if (library == nullptr) return TraceNoLibrary(name, entry);
  return CreateBySymbol(name, library, arg);
}
