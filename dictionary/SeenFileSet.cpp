// The seen-name set: chains keyed by the address of the pooled name, so a lookup compares
// addresses only.
#include "dictionary/SeenFileSet.h"

#include <cstdint>

#include "pools/StringPool.h"
#include "runtime/SysCalls.h"

namespace qorts {

SeenFileSet::SeenFileSet() : heads_() {}

SeenFileSet::~SeenFileSet() {
  // The pooled names stay in the pool; only the nodes belong to the set.
  for (Node* head : heads_) {
    while (head != nullptr) {
      Node* next = head->next;
      Free(head);
      head = next;
    }
  }
}

bool SeenFileSet::AlreadySeen(const char* name, bool& remembered) {
  remembered = false;
  const char* pooled = StringPool::Intern(name);
  if (pooled == nullptr) return false;
  Node*& head = heads_[reinterpret_cast<uintptr_t>(pooled) & (kBucketCount - 1)];
  for (const Node* node = head; node != nullptr; node = node->next) {
    if (node->name == pooled) return true;
  }
  auto* node = static_cast<Node*>(Allocate(sizeof(Node)));
  if (node == nullptr) return false;
  node->name = pooled;
  node->next = head;
  head = node;
  remembered = true;
  return false;
}

}  // namespace qorts
