#include <gtest/gtest.h>

#include <string>

#include "platform/config/KEL_ConfigCopy.h"
#include "platform/config/KEL_ConfigObj.h"

namespace {

// A settings object that keeps one stored text and one text that is never
// stored, and can be told to fail either step.
struct Settings {
  std::string stored;
  std::string unstored;
  int writeResult = 1;
  int readResult = 1;
  mutable std::string writtenInto;  // the name of the object it wrote into

  int Serialize(KEL_ConfigObj* object) const {
    writtenInto = object->GetName() ? object->GetName() : "";
    // A failed write may leave part of the object written.
    return object->AddField("Stored", stored) && writeResult;
  }
  int Deserialize(const KEL_ConfigObj* object) {
    if (!object->GetField("Stored", &stored)) return 0;
    return readResult;
  }
};

TEST(ConfigCopy, TheCopyHoldsWhatTheStoredFormHolds) {
  Settings source;
  source.stored = "kept";
  source.unstored = "not stored";
  Settings target;
  target.stored = "old";
  target.unstored = "own";
  EXPECT_EQ(KEL_CopyThroughConfig(&target, &source, "Named"), 1);
  EXPECT_EQ(source.writtenInto, "Named");
  EXPECT_EQ(target.stored, "kept");
  EXPECT_EQ(target.unstored, "own");
}

TEST(ConfigCopy, NoSourceOrAFailedStepGivesZero) {
  const struct {
    const char* name;
    bool source;
    int writeResult;
    int readResult;
    const char* stored;  // the target's stored text afterwards
  } cases[] = {
      {"NoSource", false, 1, 1, "old"},
      {"WriteFails", true, 0, 1, "old"},
      {"ReadFails", true, 1, 0, "new"},
  };
  for (const auto& c : cases) {
    Settings source;
    source.stored = "new";
    source.writeResult = c.writeResult;
    Settings target;
    target.stored = "old";
    target.readResult = c.readResult;
    EXPECT_EQ(KEL_CopyThroughConfig(&target, c.source ? &source : nullptr, "Named"), 0) << c.name;
    EXPECT_EQ(target.stored, c.stored) << c.name;
  }
}

}  // namespace
