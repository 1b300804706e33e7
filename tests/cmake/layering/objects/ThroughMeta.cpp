// The interface of a folder that objects builds on through meta: allowed.
#include "dictionary/Dictionary.h"
// A header of that folder outside its interface.
#include "dictionary/DicoStore.h"
