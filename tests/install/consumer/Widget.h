// The interface that the consumer's plug-in implements and its host asks for.
#ifndef QOR_CONSUMER_WIDGET_H
#define QOR_CONSUMER_WIDGET_H

#include <QorSysTSObjectModeler.h>

class IWidget : public IUnknown {
 public:
  virtual int Number() = 0;
};
QORTS_DECLARE_INTERFACE(IWidget, "{5D0F6B2E-8C41-4E7A-9B3D-2A6C1E0F4B87}")

inline constexpr GUID CLSID_Widget = QorSysTSGuid("{0C3E9A71-4D25-4F8B-A6E2-7B1D3C5F9E04}");

#endif  // QOR_CONSUMER_WIDGET_H
