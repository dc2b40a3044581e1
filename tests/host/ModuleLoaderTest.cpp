// Loading a module file and calling its entry through our host.
#include <gtest/gtest.h>

#include "Host.h"
#include "ModuleLoader.h"

namespace {

TEST(ModuleLoader, FindsPluginMainAndTheHostCallsIt) {
  velbrook::host::LoadedModule module;
  ASSERT_TRUE(module.Load(VELBROOK_TEST_MODULE)) << module.error();
  ASSERT_NE(module.entry(), nullptr);
  velbrook::host::Host host;
  // 1234 is what the test module's start stores, so this shows that the call reached the loaded
  // code.
  EXPECT_EQ(host.Invoke(module.entry()).result, 1234);
  // The entry points into the library, so calls must come before unloading, which also resets it
  // to null.
  module.Unload();
  EXPECT_FALSE(module.loaded());
  EXPECT_EQ(module.entry(), nullptr);
}

TEST(ModuleLoader, MissingFileFailsWithAReason) {
  velbrook::host::LoadedModule module;
  EXPECT_FALSE(module.Load("/nonexistent/Velbrook.so"));
  EXPECT_FALSE(module.loaded());
  EXPECT_FALSE(module.error().empty());
}

// The library itself can be opened, but a missing entry still leaves nothing loaded.
TEST(ModuleLoader, LibraryWithoutPluginMainIsRefused) {
  velbrook::host::LoadedModule module;
  EXPECT_FALSE(module.Load("libm.so.6"));
  EXPECT_FALSE(module.loaded());
  EXPECT_NE(module.error().find("PluginMain"), std::string::npos);
}

}  // namespace
