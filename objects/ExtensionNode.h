// One node of an implementation object's list of cached extensions.
#ifndef QORTS_OBJECTS_EXTENSION_NODE_H
#define QORTS_OBJECTS_EXTENSION_NODE_H

#include <cstddef>
#include <new>

#include "QorSysTSPlatformTypes.h"
#include "runtime/InternalExport.h"

class QorSysTSBaseUnknown;

namespace qorts {

// Names one cached extension; it does not own it. The list belongs to the implementation object
// whose `link` heads it, which destroys nodes and extensions together when it ends. Nodes are
// only read and joined under a fully thread-safe implementation's lock, or by the one thread that
// owns an implementation without a lock, so the fields are plain.
class QORTS_INTERNAL ExtensionNode {
 public:
  explicit ExtensionNode(QorSysTSBaseUnknown* extension);
  // Clears both fields; neither releases nor destroys the extension.
  virtual ~ExtensionNode();

  // S_OK with the extension in `out`, or E_FAIL with `out` null when the node holds none.
  HRESULT GetExtension(QorSysTSBaseUnknown*& out);
  ExtensionNode* GetNext();
  // Joins `node` after this one: E_FAIL unless this node has no successor and `node` is another
  // node without a successor, so that nothing is ever cut off and no cycle is made.
  HRESULT SetNext(ExtensionNode* node);

  // Nodes live in memory of the library's allocator seam, so that tests can make the allocation
  // fail; only the non-throwing form is offered.
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;

  ExtensionNode(const ExtensionNode&) = delete;
  ExtensionNode& operator=(const ExtensionNode&) = delete;

 private:
  QorSysTSBaseUnknown* extension;
  ExtensionNode* next;
};

}  // namespace qorts

#endif  // QORTS_OBJECTS_EXTENSION_NODE_H
