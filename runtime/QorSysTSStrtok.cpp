// strtok_r, written out so that every platform gets the same contract. The walks are loops of
// their own: the one caller splits a short list on one delimiter, once per process, and the C
// library's strspn and strcspn would each be bound, and their code paged in, for it alone.
#include "runtime/QorSysTSStrtok.h"

namespace qorts {
namespace {

bool IsDelimiter(char c, const char* delimiters) {
  for (const char* d = delimiters; *d != '\0'; ++d) {
    if (*d == c) return true;
  }
  return false;
}

}  // namespace

char* QorSysTSStrtok(char* text, const char* delimiters, char** context) {
  char* cursor = text != nullptr ? text : *context;
  if (cursor == nullptr) return nullptr;
  while (*cursor != '\0' && IsDelimiter(*cursor, delimiters)) ++cursor;
  if (*cursor == '\0') {
    *context = cursor;
    return nullptr;
  }
  char* token = cursor;
  while (*cursor != '\0' && !IsDelimiter(*cursor, delimiters)) ++cursor;
  if (*cursor != '\0') *cursor++ = '\0';
  *context = cursor;
  return token;
}

}  // namespace qorts
