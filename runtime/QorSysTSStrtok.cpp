// strtok_r, written out so that every platform gets the same contract.
#include "runtime/QorSysTSStrtok.h"

#include <cstring>

namespace qorts {

char* QorSysTSStrtok(char* text, const char* delimiters, char** context) {
  char* cursor = text != nullptr ? text : *context;
  if (cursor == nullptr) return nullptr;
  cursor += std::strspn(cursor, delimiters);
  if (*cursor == '\0') {
    *context = cursor;
    return nullptr;
  }
  char* token = cursor;
  cursor += std::strcspn(cursor, delimiters);
  if (*cursor != '\0') *cursor++ = '\0';
  *context = cursor;
  return token;
}

}  // namespace qorts
