// The list node of cached extensions.
#include "objects/ExtensionNode.h"

#include "runtime/SysCalls.h"

namespace qorts {

// A null extension is accepted here and shows up later, as E_FAIL from GetExtension.
ExtensionNode::ExtensionNode(QorSysTSBaseUnknown* extension) : extension(extension), next(nullptr) {}

// The successor is not deleted with the node, so DestroyExtensionList reads GetNext before it
// deletes each one.
ExtensionNode::~ExtensionNode() {
  extension = nullptr;
  next = nullptr;
}

HRESULT ExtensionNode::GetExtension(QorSysTSBaseUnknown*& out) {
  out = nullptr;
  if (extension == nullptr) return E_FAIL;
  out = extension;
  return S_OK;
}

ExtensionNode* ExtensionNode::GetNext() { return next; }

HRESULT ExtensionNode::SetNext(ExtensionNode* node) {
  // Joining a node to itself would make the walk endless.
  if (next != nullptr || node == nullptr || node == this || node->next != nullptr) return E_FAIL;
  next = node;
  return S_OK;
}

void* ExtensionNode::operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }

void ExtensionNode::operator delete(void* block) noexcept { Free(block); }

// The language calls this form when the constructor throws inside a nothrow new expression; a
// plain delete uses the form above.
void ExtensionNode::operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }

}  // namespace qorts
