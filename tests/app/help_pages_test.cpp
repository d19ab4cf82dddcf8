// The help file the build writes (REELKPR.HLP, from help/) against the
// program's own screens: every topic a screen, menu item or field names has
// a page, and every link of every page leads to a page.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/program_screens.h"
#include "app_test_fixture.h"
#include "screen/help/help_file.h"
#include "screen/screen_stack.h"

namespace app {
namespace {

using screen::HelpFileReader;
using screen::HelpIndexEntry;
using screen::HelpRead;

class HelpPagesTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_EQ(reader_.Open(REELKPR_HELP_FILE), HelpRead::kOk) << REELKPR_HELP_FILE;
    ASSERT_EQ(reader_.ReadIndex(&index_), HelpRead::kOk);
    ASSERT_FALSE(index_.empty());
  }

  bool HasPage(const std::string& topic) { return screen::FindHelpTopic(index_, topic) != nullptr; }

  HelpFileReader reader_;
  std::vector<HelpIndexEntry> index_;
};

void AddTopic(const screen::Variable& help, std::set<std::string>* topics) {
  if (help.is_none()) return;
  const std::string topic = screen::NormalizeHelpTopic(help.GetText());
  if (topic.find_first_not_of(' ') != std::string::npos) topics->insert(topic);
}

std::set<std::string> TopicsOfTheProgram() {
  std::set<std::string> topics;
  ForEachProgramScreen([&](const screen::ScreenDefinition& d) {
    AddTopic(d.header().help, &topics);
    for (const screen::Element& e : d.elements()) AddTopic(e.help, &topics);
  });
  return topics;
}

TEST_F(HelpPagesTest, EveryTopicTheScreensNameHasAPage) {
  const std::set<std::string> topics = TopicsOfTheProgram();
  // The walk itself must find the screens: the main menu and a field.
  ASSERT_TRUE(topics.count(screen::NormalizeHelpTopic("MAIN")));
  ASSERT_TRUE(topics.count(screen::NormalizeHelpTopic("COSTARRI")));
  ASSERT_TRUE(topics.count(screen::NormalizeHelpTopic("LISTTAB")));
  ASSERT_TRUE(topics.count(screen::NormalizeHelpTopic("AIMAGE")));
  ASSERT_TRUE(topics.count(screen::NormalizeHelpTopic("DESCR")));
  for (const std::string& topic : topics) EXPECT_TRUE(HasPage(topic)) << "no page for " << topic;
}

TEST_F(HelpPagesTest, EveryTopicOfTheProceduresHasAPage) {
  // The topics of every screen and field of the menus, lists, forms and
  // code tables, including screens that may not be built yet.
  const char* const kTopics[] = {
      "MAIN",     "TABLES", "TYPES",  "BYINDEX", "BYTITLE", "BYMPAA",   "BYGENRE",  "STARRING", "COSTAR",   "PRODUCER",
      "DIRECTOR", "ADD",    "INDEX",  "SEG",     "TITLE",   "SUBTITLE", "MPAA",     "STAR",     "GENRE",    "MEDIA",
      "SOUND",    "IMAGE",  "YEAR",   "START",   "STOP",    "SPEED",    "COSTARRI", "STUDIO",   "COMMENTS", "LISTTAB",
      "LGENRE",   "LMEDIA", "LSOUND", "LIMAGE",  "AGENRE",  "AMEDIA",   "ASOUND",   "AIMAGE",   "CODE",     "DESCR"};
  for (const char* topic : kTopics) EXPECT_TRUE(HasPage(topic)) << "no page for " << topic;
}

TEST_F(HelpPagesTest, EveryPageReadsBackAndEveryLinkLeadsToAPage) {
  for (const HelpIndexEntry& entry : index_) {
    screen::HelpScreen page;
    ASSERT_EQ(reader_.ReadScreen(entry.offset, &page), HelpRead::kOk) << entry.topic;
    EXPECT_EQ(page.characters.size(), static_cast<size_t>(page.rows * page.columns)) << entry.topic;
    std::vector<std::string> targets;
    for (const screen::HelpLink& link : page.links) {
      targets.push_back(link.target);
      EXPECT_GT(link.length, 0) << entry.topic << " -> " << link.target;
      EXPECT_NE(link.hot_key, 0) << entry.topic << " -> " << link.target;
    }
    if (page.link_count == 1) targets.push_back(page.single_target);
    for (const std::string& target : targets) {
      EXPECT_TRUE(target == screen::NormalizeHelpTopic("RETURN") || HasPage(target))
          << entry.topic << " links to " << target << ", which has no page";
    }
  }
}

TEST_F(HelpPagesTest, EveryPageLinksToAnotherPage) {
  // No page is a dead end the user can leave only with Esc.
  for (const HelpIndexEntry& entry : index_) {
    screen::HelpScreen page;
    ASSERT_EQ(reader_.ReadScreen(entry.offset, &page), HelpRead::kOk);
    EXPECT_GE(page.link_count, 1) << entry.topic;
  }
}

}  // namespace
}  // namespace app
