// The registered observer of the dictionary load.
#include "dictionary/DicoLoadObserver.h"

#include <atomic>

namespace qorts {
namespace {

// The release of the exchange pairs with the acquire load of each report, so that a report
// sees the observer fully built.
std::atomic<DicoLoadObserver*> gLoadObserver{nullptr};

}  // namespace

DicoLoadObserver* SetDicoLoadObserver(DicoLoadObserver* observer) {
  return gLoadObserver.exchange(observer, std::memory_order_acq_rel);
}

void ReportDicoLoad(DicoLoadStep step, const char* directory, const char* file, int line, int count) {
  DicoLoadObserver* observer = gLoadObserver.load(std::memory_order_acquire);
  if (observer == nullptr) return;
  const DicoLoadEvent event = {step, directory, file, line, count};
  observer->OnLoadStep(event);
}

}  // namespace qorts
