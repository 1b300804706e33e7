// Creation of objects by class identifier (through the class library's class-object function)
// and by name (through a registered creation function or one looked up by symbol).
#include "QorSysTSCreation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dictionary/Dictionary.h"
#include "runtime/ClientCall.h"
#include "runtime/QorThrLibraryManager.h"
#include "runtime/SymbolName.h"
#include "runtime/SysCalls.h"
#include "runtime/Trace.h"
#include "runtime/WaitWatch.h"

namespace {

typedef HRESULT (*ClassObjectFunction)(const GUID& clsid, const GUID& iid, void** out);

constexpr char kClassFactorySymbol[] = "QorSysTSDllGetClassObject";

// A registration stores the client's ExternalObjectCreator in the untyped function field; it is
// turned back into exactly that type before the call, which keeps the call well defined.
ExternalObjectCreator AsExternalObjectCreator(void* function) {
  return reinterpret_cast<ExternalObjectCreator>(reinterpret_cast<void (*)()>(function));
}

// The trace of the creation steps (QorSysTSTrace=create); each returns what the caller returns. A
// class is named by its identifier, after the name that its .clsidts line gives when there is one.
HRESULT TraceNoClass(const GUID& clsid, const qorts::ClsidRecord* record) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char text[qorts::kTraceNamedIdSize];
    qorts::TraceNamedId(clsid, record != nullptr ? record->className : nullptr, text);
    qorts::TraceLine(qorts::kTraceCreate, "class %s: %s", text,
                     record == nullptr ? "no .clsidts line declares the identifier"
                                       : "its .clsidts line names no library");
  }
  return E_FAIL;
}

HRESULT TraceNoClassObject(const GUID& clsid, const qorts::ClsidRecord& record) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char text[qorts::kTraceNamedIdSize];
    qorts::TraceLine(qorts::kTraceCreate, "class %s: no %s in library %s",
                     qorts::TraceNamedId(clsid, record.className, text), kClassFactorySymbol, record.libraryName);
  }
  return E_FAIL;
}

HRESULT TraceClassObjectResult(const GUID& clsid, const qorts::ClsidRecord& record, HRESULT result) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char text[qorts::kTraceNamedIdSize];
    qorts::TraceLine(qorts::kTraceCreate, "class %s: %s of library %s returned 0x%08lX",
                     qorts::TraceNamedId(clsid, record.className, text), kClassFactorySymbol, record.libraryName,
                     static_cast<unsigned long>(static_cast<uint32_t>(result)));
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

// `function`: what was called, whose library the line names as the loader tells it.
QorSysTSBaseUnknown* TraceMade(const char* name, const char* how, const void* function, QorSysTSBaseUnknown* made) {
  if (qorts::Tracing(qorts::kTraceCreate)) {
    char holder[qorts::kModuleNameSize];
    if (!qorts::ModuleFileNameOf(function, holder)) std::snprintf(holder, sizeof holder, "(not known)");
    qorts::TraceLine(qorts::kTraceCreate, "%s: %s, in %s, made %s", name, how, holder,
                     made != nullptr ? "an object" : "nothing");
  }
  return made;
}

// A registration made by another library than the one that the CreateInterface line names: a
// plug-in's helper library or the host may do it on purpose, or two plug-ins register one name.
void TraceRegisteredElsewhere(const char* name, const void* function, const char* library) {
  if (!qorts::Tracing(qorts::kTraceCreate) || library == nullptr) return;
  char holder[qorts::kModuleNameSize];
  if (!qorts::FunctionOutsideLibrary(function, library, holder)) return;
  qorts::TraceLine(qorts::kTraceCreate,
                   "%s: the registered creation function lies in %s, not in library %s that its CreateInterface "
                   "line names",
                   name, holder, library);
}

// The object that a creation function makes from `arg`; null when it throws, which is reported
// as `function` names it.
QorSysTSBaseUnknown* CallCreationFunction(ExternalObjectCreator create, void* arg,
                                          const qorts::ClientFunction& function) {
  const qorts::DoingScope doing(qorts::Doing::kInCreationFunction, function.subject, function.address);
  return qorts::CallClient<QorSysTSBaseUnknown*>(nullptr, [&] { return create(arg); }, [&] { return function; });
}

// Calls the creation function registered under (name, "CreateInterface").
QorSysTSBaseUnknown* CreateByRegistration(const char* name, const qorts::DicoEntry& entry, void* registered,
                                          void* arg) {
  TraceRegisteredElsewhere(name, registered, entry.LibraryName());
  ExternalObjectCreator create = AsExternalObjectCreator(registered);
  const qorts::ClientFunction function = qorts::ClientFunctionAt(qorts::ClientRole::kCreationFunction, create, name);
  return TraceMade(name, "its registered creation function", registered, CallCreationFunction(create, arg, function));
}

// The function registered under (name, "CreateInterface"), or null. Pairs with the release store
// of the registration that filled the field in.
void* RegisteredFunction(const qorts::DicoEntry* entry) { return entry != nullptr ? entry->Function() : nullptr; }

// The entry of `name` whose function is registered now, or null: another thread, or the search of
// this call, may have loaded its library since the first look.
const qorts::DicoEntry* RegistrationNow(const char* name) {
  const qorts::DicoEntry* entry = qorts::FindByNames(name, "CreateInterface", 1);
  return RegisteredFunction(entry) != nullptr ? entry : nullptr;
}

// Looks up the creation function of `name` (runtime/SymbolName.h) in `library` and calls it, its
// object into *made; without that symbol (or memory to compose it), the function registered by
// then. False when there is neither. The symbol is sized from the name, so no name is too long
// for it; it is freed before the call. The trace says the symbol is missing only when no
// registration answers either.
bool CreateBySymbol(const char* name, const char* library, void* arg, QorSysTSBaseUnknown** made) {
  char* symbol = qorts::ComposeSymbol(qorts::SymbolKind::kCreationFunction, name, nullptr);
  void* address = symbol != nullptr ? qorts::FindClientFunction(library, symbol) : nullptr;
  if (address == nullptr) {
    const qorts::DicoEntry* entry = RegistrationNow(name);
    if (entry == nullptr && symbol != nullptr) TraceNoCreationFunction(name, symbol, library);
    qorts::Free(symbol);
    if (entry == nullptr) return false;
    *made = CreateByRegistration(name, *entry, RegisteredFunction(entry), arg);
    return true;
  }
  qorts::Free(symbol);
  ExternalObjectCreator create = AsExternalObjectCreator(address);
  const qorts::ClientFunction function =
      qorts::ClientFunctionAt(qorts::ClientRole::kCreationFunction, create, name, library);
  *made = TraceMade(name, "the creation function of its library", address, CallCreationFunction(create, arg, function));
  return true;
}

}  // namespace

HRESULT QorSysTSCreateInstance(const GUID& clsid, const GUID& iid, void** out) {
  const qorts::ClsidRecord* record = qorts::FindClassRecord(clsid);
  if (record == nullptr || record->libraryName == nullptr) return TraceNoClass(clsid, record);
  // Looked up on every call: the class library decides what each request gives, and nothing
  // here outlives the request.
  void* address = qorts::FindClientFunction(record->libraryName, kClassFactorySymbol);
  if (address == nullptr) return TraceNoClassObject(clsid, *record);
  // No lock of this library is held here, so the class library may create and query freely.
  ClassObjectFunction factory = reinterpret_cast<ClassObjectFunction>(reinterpret_cast<void (*)()>(address));
  const qorts::DoingScope doing(qorts::Doing::kInClassFactory, record->libraryName, address);
  return TraceClassObjectResult(clsid, *record, qorts::CallClient<HRESULT>(
      E_FAIL, [&] { return factory(clsid, iid, out); },
      [&] {
        return qorts::ClientFunctionNamed(qorts::ClientRole::kClassFactory, kClassFactorySymbol, record->libraryName);
      }));
}

QorSysTSBaseUnknown* QorSysTSCreateExternalObject(const char* name, const char* library, void* arg) {
  if (name == nullptr) return nullptr;
  const qorts::DicoEntry* entry = qorts::FindByNames(name, "CreateInterface", 1);
  if (void* registered = RegisteredFunction(entry)) return CreateByRegistration(name, *entry, registered, arg);
  // The caller's library wins over the one that the dictionary names.
  const char* searched = library != nullptr ? library : entry != nullptr ? entry->LibraryName() : nullptr;
  if (searched == nullptr) return TraceNoLibrary(name, entry);
  QorSysTSBaseUnknown* made = nullptr;
  return CreateBySymbol(name, searched, arg, &made) ? made : nullptr;
}
