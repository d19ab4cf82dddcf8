#include "app/catalogue_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace app {
namespace {

// Makes nested folders of 200-character names in the current directory,
// going into each, until the path of the current directory has grown by at
// least `added` characters; returns by how much it grew. Relative steps: a
// path beyond PATH_MAX can be made and entered this way only.
std::size_t GoDeeper(std::size_t added) {
  std::size_t grown = 0;
  for (char letter = 'a'; grown < added; ++letter) {
    const std::string name(200, letter);
    if (mkdir(name.c_str(), 0700) != 0 || chdir(name.c_str()) != 0) return 0;
    grown += 1 + name.size();
  }
  return grown;
}

// Runs the test in a fresh folder under /tmp and comes back to where it was.
class CatalogueDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    back_ = open(".", O_RDONLY | O_DIRECTORY);
    char name[] = "/tmp/rkdirXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    base_ = name;
    ASSERT_EQ(chdir(base_.c_str()), 0);
  }
  void TearDown() override {
    if (back_ >= 0) {
      if (fchdir(back_) != 0) ADD_FAILURE() << "could not go back";
      close(back_);
    }
    // rm walks a tree deeper than PATH_MAX; std::filesystem does not.
    if (!base_.empty() && std::system(("rm -rf " + base_).c_str()) != 0) ADD_FAILURE() << "left " << base_;
  }

  int back_ = -1;
  std::string base_;
};

TEST_F(CatalogueDirectoryTest, TheLengthIsTheAbsolutePathsAtAnyDepth) {
  EXPECT_EQ(CurrentDirectoryLength(), base_.size());
  EXPECT_EQ(DirectoryRefusal(""), "");
  const std::size_t grown = GoDeeper(4000);
  ASSERT_GT(grown, 0u);
  EXPECT_EQ(CurrentDirectoryLength(), base_.size() + grown) << "within PATH_MAX, from getcwd";
  EXPECT_EQ(DirectoryRefusal(""), "");
  const std::size_t more = GoDeeper(300);  // beyond PATH_MAX: getcwd gives up, the walk up does not
  ASSERT_GT(more, 0u);
  char path[PATH_MAX];
  ASSERT_EQ(getcwd(path, sizeof path), nullptr);
  const std::size_t length = base_.size() + grown + more;
  EXPECT_EQ(CurrentDirectoryLength(), length);
  const std::string refusal = DirectoryRefusal("");
  EXPECT_NE(refusal.find("cannot keep its catalogue in this directory"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(std::to_string(length) + " characters long"), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("limit of 4095 characters"), std::string::npos) << refusal;
}

TEST(CatalogueDirectory, AFolderNamedWholeIsMeasuredAsNamed) {
  EXPECT_EQ(DirectoryRefusal("/" + std::string(4082, 'd')), "");
  const std::string refusal = DirectoryRefusal("/" + std::string(4083, 'd'));
  EXPECT_NE(refusal.find("4084 characters long"), std::string::npos) << refusal;
}

}  // namespace
}  // namespace app
