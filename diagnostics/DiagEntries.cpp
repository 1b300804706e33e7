// The diagnostics views of the entry store and of the identifier tables.
#include "diagnostics/DiagEntries.h"

#include <cstring>

#include "dictionary/Dictionary.h"
#include "runtime/QorMutex.h"
#include "runtime/SysCalls.h"

namespace qorts {

// Gives diagnostics callers plain copies of dictionary entries, class records and interface
// records, by walking them all or by looking up one pair of names. Entries are copied field by
// field through one function shared by the walk and the lookup. The entry walk takes dicoMutex
// itself, so its caller must not already hold it, while the counting helper expects it held. The
// table walks pass each record through an adapter to the caller's callback.
void CopyDiagEntry(const DicoEntry& entry, QorSysTSDiagEntry& out) {
  out.className = entry.ClassName();
  out.interfaceName = entry.InterfaceName();
  out.libraryName = entry.LibraryName();
  out.leafInterface = entry.LeafInterface();
  out.extendedBy = entry.ExtendedBy();
  out.classId = entry.ClassId();
  out.interfaceId = entry.InterfaceId();
  out.hasFunction = entry.Function() != nullptr ? 1 : 0;
}

int CountEntriesLocked() { return static_cast<int>(NameIndexCountLocked()); }

}  // namespace qorts

namespace {

// Carries the caller's callback and context through the single context pointer of a table walk.
// Each walk sets one callback and leaves the other null, so a visitor must match the walk that
// filled it.
struct TableVisit {
  QorSysTSDiagClassCallback onClass;
  QorSysTSDiagInterfaceCallback onInterface;
  void* context;
};

void VisitClass(const qorts::ClsidRecord& record, void* context) {
  const auto& visit = *static_cast<const TableVisit*>(context);
  // The struct lives on this stack frame, so a callback must copy what it wants to keep. The
  // library name is null for a class declared without one.
  const QorSysTSDiagClass out = {record.classId, record.className, record.libraryName};
  visit.onClass(&out, visit.context);
}

void VisitInterface(const qorts::IidRecord& record, void* context) {
  const auto& visit = *static_cast<const TableVisit*>(context);
  const QorSysTSDiagInterface out = {record.interfaceId, record.interfaceName};
  visit.onInterface(&out, visit.context);
}

void Ignore(const qorts::ClsidRecord&, void*) {}
void IgnoreInterface(const qorts::IidRecord&, void*) {}

}  // namespace

int QorSysTSDiagForEachEntry(QorSysTSDiagEntryCallback callback, void* context) {
  // The entries are gathered under dicoMutex and handed out after it is released, so that the
  // callback may call anything; entries are never freed, so the snapshot stays valid.
  qorts::DicoEntry** snapshot = nullptr;
  int count = 0;
  {
    qorts::MutexGuard guard(qorts::DicoMutex());
    // The entries linked by names, in the order in which they were linked.
    count = qorts::CountEntriesLocked();
    if (count > 0) {
      snapshot = static_cast<qorts::DicoEntry**>(qorts::Allocate(sizeof(qorts::DicoEntry*) * static_cast<size_t>(count)));
      // Returning here also releases the mutex through the guard; -1 keeps an allocation failure
      // apart from an empty store, which gives 0.
      if (snapshot == nullptr) return -1;
      for (int i = 0; i < count; ++i) snapshot[i] = qorts::NameIndexEntryLocked(static_cast<uint32_t>(i));
    }
  }
  // A null callback still yields the count. Fields are copied only now, so values filled in since
  // the snapshot show up, but entries linked since then do not.
  if (callback != nullptr) {
    for (int i = 0; i < count; ++i) {
      QorSysTSDiagEntry out;
      qorts::CopyDiagEntry(*snapshot[i], out);
      callback(&out, context);
    }
  }
  qorts::Free(snapshot);
  return count;
}

int QorSysTSDiagForEachClass(QorSysTSDiagClassCallback callback, void* context) {
  // With no callback the walk serves as a counter; the load observer subtracts two such counts to
  // get the classes a load added.
  if (callback == nullptr) return qorts::ForEachClassRecord(&Ignore, nullptr);
  TableVisit visit = {callback, nullptr, context};
  return qorts::ForEachClassRecord(&VisitClass, &visit);
}

int QorSysTSDiagForEachInterface(QorSysTSDiagInterfaceCallback callback, void* context) {
  if (callback == nullptr) return qorts::ForEachInterfaceRecord(&IgnoreInterface, nullptr);
  TableVisit visit = {nullptr, callback, context};
  return qorts::ForEachInterfaceRecord(&VisitInterface, &visit);
}

int QorSysTSDiagFindEntry(const char* className, const char* interfaceName, QorSysTSDiagEntry* out) {
  // Cleared first, so a failed lookup leaves zeros instead of the caller's old contents.
  if (out != nullptr) std::memset(out, 0, sizeof *out);
  const qorts::DicoEntry* entry = qorts::FindByNames(className, interfaceName, 1);
  if (entry == nullptr) return 0;
  if (out != nullptr) qorts::CopyDiagEntry(*entry, *out);
  return 1;
}
