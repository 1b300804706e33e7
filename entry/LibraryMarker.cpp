// The library's marker export, by which tools recognise it. On POSIX the library needs no entry
// point: its process-wide mutexes are built by static initialisation or on first use, and there
// are no thread notifications to turn off.
#include "QorSysTSCreation.h"

extern "C" int VELTRANE_MOSA_INTERNAL_QorSysTSObjectModeler() { return 1; }
