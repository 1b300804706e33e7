// A host that finds the consumer's plug-in only through the dictionaries and the loader: it asks
// for a Widget by class identifier and for its IWidget.
#include <cstdio>

#include "Widget.h"

int main() {
  QorSysTSPtr<IWidget> widget;
  HRESULT result = QorSysTSCreateInstance(CLSID_Widget, IID_IWidget, widget.Put());
  if (result != S_OK || widget->Number() != 42) {
    std::printf("plugin host: QorSysTSCreateInstance(Widget, IWidget) answered %s\n", QorSysTSResultName(result).text);
    return 1;
  }
  std::printf("plugin host: ok\n");
  return 0;
}
