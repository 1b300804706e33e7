// A program built against the library as its users build one (the installed package, pkg-config,
// or the source tree added to a parent project): it includes the umbrella header by name and
// below the package's folder, and calls into the library, with the client helpers and without.
#include <QorSysTSObjectModeler.h>
#include <QorSysTSObjectModeler/QorSysTSObjectModeler.h>
#include <QorSysTSObjectModeler/QorSysTSDiagnostics.h>

#include <cstdio>

namespace {

constexpr GUID kMetaClassId = QorSysTSGuid("{DC9A2804-3801-43DE-AD64-971FAE3C7F4A}");

class Thing final : public QorSysTSBaseUnknown {
 public:
  Thing() : QorSysTSBaseUnknown(1) {}

 private:
  ~Thing() override = default;
};

}  // namespace

int main() {
  GUID id{};
  if (QorSysTSConvertStringToGUID("{DC9A2804-3801-43DE-AD64-971FAE3C7F4A}", id) != 0 ||
      !QorSysTSIsEqualGUID(id, CLSID_QorSysTSMetaClass) || !QorSysTSIsEqualGUID(kMetaClassId, id)) {
    std::printf("consumer: the GUID text form did not convert\n");
    return 1;
  }
  QorSysTSPtr<Thing> thing;
  thing.Attach(new Thing());
  HRESULT result = E_FAIL;
  QorSysTSPtr<IUnknown> unknown = QorSysTSQuery<IUnknown>(thing, result);
  if (!unknown || result != S_OK) {
    std::printf("consumer: QueryInterface(IUnknown) answered %s\n", QorSysTSResultName(result).text);
    return 1;
  }
  std::printf("consumer: ok\n");
  return 0;
}
