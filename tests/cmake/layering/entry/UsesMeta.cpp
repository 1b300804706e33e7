// Reaches a folder that entry does not build on.
#include "meta/Meta.h"
