// A program built against the library as its users build one (the installed package, pkg-config,
// or the source tree added to a parent project): it includes the umbrella header by name and
// below the package's folder, and calls into the library.
#include <QorSysTSObjectModeler.h>
#include <QorSysTSObjectModeler/QorSysTSObjectModeler.h>
#include <QorSysTSObjectModeler/QorSysTSDiagnostics.h>

#include <cstdio>
#include <cstring>

int main() {
  GUID id{};
  if (QorSysTSConvertStringToGUID("{DC9A2804-3801-43DE-AD64-971FAE3C7F4A}", id) != 0 ||
      std::memcmp(&id, &CLSID_QorSysTSMetaClass, sizeof id) != 0) {
    std::printf("consumer: the GUID text form did not convert\n");
    return 1;
  }
  std::printf("consumer: ok\n");
  return 0;
}
