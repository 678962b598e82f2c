#pragma once
// The user configuration a later start of the program loads, as the
// program keeps it: read from the test's home (defaults when there is
// none), changed by `fill`, saved.

#include <gtest/gtest.h>

#include <functional>

#include "core/config/KEL_QuorConfig.h"
#include "core/userdata/KEL_QuorUserData.h"

namespace qrxtest {

inline void StoreUserConfig(const std::function<void(KEL_QuorUserData*)>& fill) {
  KEL_QuorConfig config;
  ASSERT_EQ(config.Init("quorix"), 1);
  ASSERT_EQ(config.LoadConfig(), 1);
  KEL_QuorUserData user(&config);
  ASSERT_EQ(user.Init(), 1);
  if (!user.LoadConfig()) {
    ASSERT_EQ(user.InitDefConfig(), 1);
  }
  fill(&user);
  ASSERT_EQ(user.SaveConfig(), 1);
}

}  // namespace qrxtest
