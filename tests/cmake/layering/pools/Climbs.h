// A path around the layering.
#include "../meta/Meta.h"
