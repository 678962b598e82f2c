// The shared fill and write-back walks of the tabbed options dialogs: every
// page in list order, with the same operation, never validated, no page's
// result stopping the walk.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/delete/KEL_DelOperation.h"
#include "gui/options/KEL_OptionsTab.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/config/KEL_Field.h"

namespace {

// A page that writes down what the walks asked of it.
class RecordingPage : public KEL_OptionsTab {
 public:
  RecordingPage(std::vector<std::string>* log, std::string name, int result)
      : KEL_OptionsTab(nullptr), m_log(log), m_name(std::move(name)), m_result(result) {}
  int Validate() override {
    m_log->push_back("validate " + m_name);
    return 0;
  }
  int FillDialog(void* operation) override {
    m_log->push_back("fill " + m_name);
    m_seen.push_back(operation);
    return m_result;
  }
  int UpdateOperation(void* operation) override {
    m_log->push_back("update " + m_name);
    m_seen.push_back(operation);
    return m_result;
  }
  std::vector<void*> m_seen;

 private:
  std::vector<std::string>* m_log;
  std::string m_name;
  int m_result;
};

TEST(OptionsDlgWalks, EveryPageInListOrderWithTheOperationNeverValidated) {
  std::vector<std::string> log;
  // The middle page fails both calls; the walk goes on and still returns 1.
  RecordingPage first(&log, "first", 1), failing(&log, "failing", 0), last(&log, "last", 1);
  const KEL_OptionsPageList pages = {{&last, "Last"}, {&failing, "Failing"}, {&first, "First"}};
  int operation = 0;

  EXPECT_EQ(OptionsDlgFillTabs(pages, &operation), 1);
  EXPECT_EQ(OptionsDlgUpdateTabs(pages, &operation), 1);
  EXPECT_EQ(log, (std::vector<std::string>{"fill last", "fill failing", "fill first", "update last",
                                           "update failing", "update first"}));
  for (RecordingPage* page : {&first, &failing, &last})
    EXPECT_EQ(page->m_seen, (std::vector<void*>{&operation, &operation}));

  // An empty list is walked without a call.
  log.clear();
  EXPECT_EQ(OptionsDlgFillTabs({}, &operation), 1);
  EXPECT_EQ(OptionsDlgUpdateTabs({}, &operation), 1);
  EXPECT_TRUE(log.empty());
}

TEST(OptionsDlgWalks, RealPagesRoundTripTheOperation) {
  // The shared exclude page reached through the walks fills from and writes
  // back into the operation it was handed.
  KEL_QuorConfigUser user(nullptr);
  KEL_DelOperation source(&user), target(&user);
  source.GetExcludeDirs()->AddField("/srv/a", "");
  source.GetExcludeDirs()->AddField("/srv/b", "");
  target.GetExcludeDirs()->AddField("/gone", "");
  KEL_OptionsTabE exclude(nullptr, KEL_ContextView(nullptr, nullptr));
  const KEL_OptionsPageList pages = {{&exclude, "Exclude"}};

  OptionsDlgFillTabs(pages, &source);
  OptionsDlgUpdateTabs(pages, &target);
  KEL_ConfigObj* dirs = target.GetExcludeDirs();
  ASSERT_EQ(dirs->GetFieldCount(), 2u);
  std::vector<std::string> names;
  for (size_t i = 0; i < dirs->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (dirs->GetFieldByIndex(i, &field)) names.push_back(field->GetName());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/srv/a", "/srv/b"}));
}

}  // namespace
