// The consumer's plug-in, declared with qorts_add_plugin: a Widget made by its class identifier,
// answering IWidget through a tie.
#include "Widget.h"

namespace {

class Widget final : public QorSysTSBaseUnknown {
 public:
  QORTS_META_OBJECT(Widget, TypeImplementation, CLSID_Widget)
  Widget() : QorSysTSBaseUnknown(0) {}

 private:
  ~Widget() override = default;
};

struct WidgetTie final : QorSysTSTie<IWidget, Widget> {
  using QorSysTSTie::QorSysTSTie;
  int Number() override { return 42; }
};

}  // namespace

QORTS_TIE_CREATOR(IWidget, Widget, WidgetTie)
QORTS_CLASS_FACTORY({CLSID_Widget, &QorSysTSNewObject<Widget>})
