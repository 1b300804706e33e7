// Client libraries that include <windows.h> before and after the object modeler's headers work
// with the library: their interface creators and creation functions are found and called, and
// their ties count as the library's own do. The test itself includes <windows.h> first too.
#include <windows.h>

#include <gtest/gtest.h>

#include "QorSysTSObjectModeler.h"
#include "plugins/HelperShapes.h"
#include "support/DictionaryFiles.h"

namespace {

using qorts_test::DictionaryFiles;
using qorts_test::GuidText;

TEST(WindowsHeaders, ClientLibrariesOfEitherIncludeOrderWork) {
  DictionaryFiles files;
  files.Write("WindowsHeaders.iidts", {GuidText(IID_IHelperShape) + " IHelperShape"});
  files.Write("WindowsHeaders.dicts", {"WindowsFirst IHelperShape QorTestWindowsFirst",
                                       "WindowsFirst CreateInterface QorTestWindowsFirst",
                                       "WindowsAfter IHelperShape QorTestWindowsAfter",
                                       "WindowsAfter CreateInterface QorTestWindowsAfter"});
  struct Case {
    const char* className;
    const char* library;
  };
  for (const Case& c : {Case{"WindowsFirst", "QorTestWindowsFirst"}, Case{"WindowsAfter", "QorTestWindowsAfter"}}) {
    QorSysTSPtr<QorSysTSBaseUnknown> object;
    object.Attach(QorSysTSCreateExternalObject("WindowsSquare", c.library, nullptr));
    ASSERT_TRUE(object) << c.library;
    EXPECT_STREQ(object->IsA(), c.className);
    QorSysTSPtr<IHelperShape> shape;
    ASSERT_EQ(object->QueryInterface(IID_IHelperShape, shape.Put()), S_OK) << c.className;
    EXPECT_EQ(shape->Sides(), 4);
    EXPECT_EQ(shape->AddRef(), 2ul);
    EXPECT_EQ(shape->Release(), 1ul);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(shape->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(object.Get()));
    unknown->Release();
  }
}

}  // namespace
