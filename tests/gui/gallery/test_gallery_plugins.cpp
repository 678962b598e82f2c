// Gallery picture of the plug-ins manager over the product's plug-ins and
// one the user installed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/classify/KEL_ClsModuleList.h"
#include "core/config/KEL_QuorConfig.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/userdata/KEL_QuorUserData.h"
#include "gui/classify/KEL_ClsPluginsDlg.h"
#include "gui/foundation/KEL_AppContext.h"
#include "tests/support/TestEnv.h"
#include "tests/support/gui/GuiTest.h"

namespace {

// Loads the user data, imports a small plug-in from a temporary XML file and pictures the manager
// listing it. The product root is set first, then Init and LoadConfig run, and the import follows,
// so that the list is complete when FillPluginList reads it.
TEST(PluginsGallery, PluginsManager) {
  KEL_AppContext context;
  KEL_QuorConfig& product = *context.GetConfig();
  product.SetRootDir((std::string(QRX_SOURCE_DIR) + "/resources").c_str());
  KEL_QuorUserData& user = *context.GetConfigUser();
  ASSERT_EQ(user.Init(), 1);
  ASSERT_EQ(user.LoadConfig(), 1);
  qrxtest::TempDir src;
  // The group refers to the class by name, so the two spellings of Photos must agree. Attributes
  // use single quotes, which need no escaping inside the C++ string.
  const std::string file = src.WriteFile(
      "photos.xml",
      "<plugin name='Holiday Photos'><version>1.0</version><quorix>5.0.0</quorix>"
      "<protected>no</protected><author>Ann</author>"
      "<class name='Photos'><rules><extension>JPG</extension></rules></class>"
      "<group name='Pictures'><class>Photos</class></group></plugin>");
  ASSERT_EQ(user.GetModuleList()->ImportModule(&product, &user, file.c_str()), 1);
  KEL_ClsPluginsDlg dialog(nullptr, context);
  ASSERT_EQ(dialog.FillPluginList(), 1);
  // A current row is chosen so the picture shows the manager with a plug-in selected.
  dialog.GetTree()->setCurrentItem(dialog.GetTree()->topLevelItem(0));
  EXPECT_TRUE(qrxtest::SaveToGallery(&dialog, "plugins_manager"));
}

}  // namespace
