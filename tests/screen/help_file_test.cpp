/*
 * Checks the naming and finding of a help file, the unpacking of its blocks and screens, and the
 * source compiler that makes such files. A typical reading test compiles a small source, writes
 * the bytes into a directory of its own, opens the file, reads the index and takes an offset from
 * there to read a screen. Damage is made by changing, cutting or adding bytes. The file name, the
 * data directory, PATH and the working directory belong to the whole process, so tests that depend
 * on them set them first.
 */
#include "screen/help/help_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/help_compiler.h"

namespace screen {
namespace {

namespace fs = std::filesystem;

// Expects upper case, and .HLP added where the part after the last slash has no extension. A long
// name is cut to 78 characters before the extension goes on, so 90 letters end as 82 characters.
TEST(HelpFile, NamingTurnsToUpperCaseAndAddsTheExtension) {
  struct Case {
    std::string given;
    std::string named;
  };
  const Case cases[] = {
      {"REELKPR.HLP", "REELKPR.HLP"},
      {"reelkpr", "REELKPR.HLP"},
      {"notes.txt", "NOTES.TXT"},
      {"help.d/reelkpr", "HELP.D/REELKPR.HLP"},  // a dot in a directory is no extension
      {std::string(90, 'a'), std::string(78, 'A') + ".HLP"},
  };
  for (const Case& c : cases) {
    const std::uint64_t before = HelpFileGeneration();
    SetHelpFile(c.given);
    EXPECT_EQ(HelpFileName(), c.named) << c.given;
    EXPECT_EQ(HelpFileGeneration(), before + 1) << c.given;
  }
}

// Unpacks hand-made blocks. In the first format the data are two-byte units and 0xFF opens a run
// of unit and count: FF 20 1F 03 gives three units, six bytes. In the second the first byte
// switches runs on or off; with runs on, 0 opens a run of value and count: 00 62 04 gives four
// times b. Data that begin with the opening byte are therefore stored as a run, as in FF FF 07 01.
TEST(HelpBlock, RunsAndLiteralsOfBothFormats) {
  struct Case {
    const char* name;
    HelpFormat format;
    std::vector<std::uint8_t> block;
    std::size_t wanted;
    std::vector<std::uint8_t> bytes;
  };
  // The wanted size rules the result: a run of two units makes four bytes, but with three wanted
  // the last is dropped, and bytes left over in the block are ignored.
  const Case cases[] = {
      {"first: literal units", HelpFormat::kFirst, {'A', 0x1F, 'B', 0x1E}, 4, {'A', 0x1F, 'B', 0x1E}},
      {"first: a run of units", HelpFormat::kFirst, {0xFF, ' ', 0x1F, 3}, 6, {' ', 0x1F, ' ', 0x1F, ' ', 0x1F}},
      {"first: a unit starting 0xFF", HelpFormat::kFirst, {0xFF, 0xFF, 0x07, 1, 'x', 0x07}, 4, {0xFF, 0x07, 'x', 0x07}},
      {"first: odd count drops a byte", HelpFormat::kFirst, {0xFF, 0x40, 0x40, 2}, 3, {0x40, 0x40, 0x40}},
      {"second: runs off, 0 is literal", HelpFormat::kSecond, {0, 0x00, 'a', 0x00}, 3, {0x00, 'a', 0x00}},
      {"second: runs on", HelpFormat::kSecond, {1, 'a', 0x00, 'b', 4, 'c'}, 6, {'a', 'b', 'b', 'b', 'b', 'c'}},
      {"second: a run of zeros", HelpFormat::kSecond, {1, 0x00, 0x00, 3}, 3, {0, 0, 0}},
      {"second: extra bytes ignored", HelpFormat::kSecond, {1, 'a', 'b', 'c'}, 2, {'a', 'b'}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(DecompressHelpBlock(c.format, c.block, c.wanted, &out)) << c.name;
    EXPECT_EQ(out, c.bytes) << c.name;
  }
}

// A block that ends before the wanted bytes are made has to fail. In the second format an empty
// block already lacks its switch byte, and a run without its count fails in both.
TEST(HelpBlock, ACutOffBlockIsRefused) {
  struct Case {
    const char* name;
    HelpFormat format;
    std::vector<std::uint8_t> block;
    std::size_t wanted;
  };
  const Case cases[] = {
      {"first: too few units", HelpFormat::kFirst, {'A', 0x1F}, 4},
      {"first: half a unit", HelpFormat::kFirst, {'A', 0x1F, 'B'}, 4},
      {"first: run without count", HelpFormat::kFirst, {0xFF, ' ', 0x1F}, 6},
      {"second: no switch byte", HelpFormat::kSecond, {}, 1},
      {"second: run without count", HelpFormat::kSecond, {1, 0x00, 'a'}, 2},
      {"second: too few bytes", HelpFormat::kSecond, {1, 'a'}, 2},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(DecompressHelpBlock(c.format, c.block, c.wanted, &out)) << c.name;
  }
}

TEST(HelpBlock, CompressingAndDecompressingGivesTheBytesBack) {
  std::vector<std::uint8_t> bytes;
  // Every seventh byte is 0, the second format's run mark. The others are 0xFF, the first format's
  // mark, up to index 299, then 6 to 11 in stretches of fifty. Both compressors so meet their own
  // mark as data.
  for (int i = 0; i < 600; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 0 : i < 300 ? 0xFF : i / 50));
  bytes.insert(bytes.end(), 300, 0x20);  // a run longer than 255
  for (HelpFormat f : {HelpFormat::kFirst, HelpFormat::kSecond}) {
    // The sizes are 900 and 899; the odd one leaves the first format with half a unit at the end.
    for (std::size_t size : {bytes.size(), bytes.size() - 1}) {
      const std::vector<std::uint8_t> in(bytes.begin(), bytes.begin() + static_cast<long>(size));
      std::vector<std::uint8_t> out;
      ASSERT_TRUE(DecompressHelpBlock(f, helpc::CompressHelpBlock(f, in), in.size(), &out));
      EXPECT_EQ(out, in) << (f == HelpFormat::kFirst ? "first" : "second") << " format, " << size << " bytes";
    }
  }
}

class HelpFileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X in place.
    char pattern[] = "/tmp/reelkpr_help_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a file of the same name, so loops can reuse one. The stream closes on return, before
  // the caller opens the path.
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir_ + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  std::vector<std::uint8_t> Compile(const std::string& source, HelpFormat format) {
    std::vector<helpc::Page> pages;
    std::string error;
    EXPECT_TRUE(helpc::CompileSource(source, "test.txt", &pages, &error)) << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(helpc::WriteHelpFile(pages, format, &bytes, &error)) << error;
    return bytes;
  }

  std::string dir_;
};

const char* const kTwoPages =
    "== ADD The form\n"
    "Fill in {Title} and see [the title](title).\n"
    "\n"
    "  [Keys](KEYS)  and [Numbers](NUMBERS)\n"
    "== TITLE Title\n"
    "@width 40\n"
    "@at 3 10\n"
    "@next ADD\n"
    "The title.\n";

// Compares the screens read back with the compiler's own, in both formats. The checks at the end
// pin the compiler's screens down by value, since a wrong layout would survive the round trip
// unnoticed.
TEST_F(HelpFileReading, BothFormatsReadBackWhatTheCompilerLaidOut) {
  std::vector<helpc::Page> pages;
  std::string error;
  ASSERT_TRUE(helpc::CompileSource(kTwoPages, "test.txt", &pages, &error)) << error;
  for (HelpFormat format : {HelpFormat::kFirst, HelpFormat::kSecond}) {
    SCOPED_TRACE(format == HelpFormat::kFirst ? "first format" : "second format");
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(helpc::WriteHelpFile(pages, format, &bytes, &error));
    HelpFileReader reader;
    ASSERT_EQ(reader.Open(Write("T.HLP", bytes)), HelpRead::kOk);
    EXPECT_EQ(reader.format(), format);
    std::vector<HelpIndexEntry> index;
    ASSERT_EQ(reader.ReadIndex(&index), HelpRead::kOk);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[0].topic, "ADD     ");
    EXPECT_EQ(index[1].topic, "TITLE   ");
    for (std::size_t i = 0; i < 2; ++i) {
      HelpScreen got;
      ASSERT_EQ(reader.ReadScreen(index[i].offset, &got), HelpRead::kOk);
      const HelpScreen& want = pages[i].screen;
      EXPECT_EQ(got.rows, want.rows);
      EXPECT_EQ(got.columns, want.columns);
      EXPECT_EQ(got.fixed, want.fixed);
      EXPECT_EQ(got.top, want.top);
      EXPECT_EQ(got.left, want.left);
      EXPECT_EQ(got.link_count, want.link_count);
      EXPECT_EQ(got.single_target, want.single_target);
      EXPECT_EQ(got.characters, want.characters);
      EXPECT_EQ(got.colours, want.colours);
      EXPECT_EQ(got.flags, want.flags);
      ASSERT_EQ(got.links.size(), want.links.size());
      for (std::size_t l = 0; l < got.links.size(); ++l) {
        EXPECT_EQ(got.links[l].target, want.links[l].target);
        EXPECT_EQ(got.links[l].row, want.links[l].row);
        EXPECT_EQ(got.links[l].column, want.links[l].column);
        EXPECT_EQ(got.links[l].length, want.links[l].length);
        EXPECT_EQ(got.links[l].hot_key, want.links[l].hot_key);
      }
    }
  }
  // What the compiler laid out: the link in the text, the key colour, the
  // fixed window and the single link.
  const HelpScreen& add = pages[0].screen;
  ASSERT_EQ(add.links.size(), 3u);
  // The stored count is one more than the number of links, 4 for 3. A count of 1 goes with
  // single_target, as on the TITLE page below.
  EXPECT_EQ(add.link_count, 4);
  EXPECT_EQ(add.links[0].target, "TITLE   ");  // written in lower case
  EXPECT_EQ(add.links[0].row, 4);
  EXPECT_EQ(add.links[0].length, 9);
  EXPECT_EQ(add.links[0].hot_key, 'T');
  // The cells lie row after row: three full rows come before row 4, and the column, counted from
  // 1, becomes an index from 0.
  const std::size_t at = static_cast<std::size_t>(3 * add.columns + add.links[0].column - 1);
  EXPECT_EQ(
      std::string(add.characters.begin() + static_cast<long>(at), add.characters.begin() + static_cast<long>(at) + 9),
      "the title");
  EXPECT_EQ(add.colours[at], helpc::kLinkColour);
  const HelpScreen& title = pages[1].screen;
  EXPECT_TRUE(title.fixed);
  EXPECT_EQ(title.top, 3);
  EXPECT_EQ(title.left, 10);
  EXPECT_EQ(title.columns, 40);
  EXPECT_EQ(title.link_count, 1);
  EXPECT_EQ(title.single_target, "ADD     ");
}

// The signature is the byte E0 followed by 49, and the header takes six bytes. The five-byte case
// has the right signature, so its length alone refuses it. A missing file gives the same answer as
// a file of another kind.
TEST_F(HelpFileReading, AnotherSignatureOrAShortHeaderIsNoHelpFile) {
  std::vector<std::uint8_t> good = Compile(kTwoPages, HelpFormat::kSecond);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<std::uint8_t> swapped = good;
  swapped[0] = 0x49;
  swapped[1] = 0xE0;
  std::vector<std::uint8_t> other = good;
  other[0] = 0xDF;
  const Case cases[] = {
      {"empty", {}},
      {"five bytes", {0xE0, 0x49, 6, 0, 0}},
      {"bytes swapped", swapped},
      {"one off", other},
  };
  for (const Case& c : cases) {
    HelpFileReader reader;
    EXPECT_EQ(reader.Open(Write("BAD.HLP", c.bytes)), HelpRead::kNotHelp) << c.name;
    EXPECT_FALSE(reader.is_open()) << c.name;
  }
  HelpFileReader reader;
  EXPECT_EQ(reader.Open(dir_ + "/NONE.HLP"), HelpRead::kNotHelp);
}

// Bytes 2 to 5 hold the offset of the index, low byte first. The header ends at 6, so no screen
// could stand before an index there. The 24 bytes behind it would make two entries if they were
// read.
TEST_F(HelpFileReading, AnIndexOffsetOfSixOrBelowGivesAnEmptyIndex) {
  for (std::uint8_t offset : {0, 6}) {
    std::vector<std::uint8_t> bytes = {0xE0, 0x49, offset, 0, 0, 0};
    // Bytes that would read as an entry if the index were read from 0.
    for (int i = 0; i < 24; ++i) bytes.push_back('A');
    HelpFileReader reader;
    ASSERT_EQ(reader.Open(Write("E.HLP", bytes)), HelpRead::kOk);
    std::vector<HelpIndexEntry> index;
    ASSERT_EQ(reader.ReadIndex(&index), HelpRead::kOk);
    EXPECT_TRUE(index.empty()) << int{offset};
  }
}

TEST_F(HelpFileReading, AnIndexEndsWhereFewerThanTwelveBytesRemain) {
  std::vector<std::uint8_t> bytes = Compile(kTwoPages, HelpFormat::kSecond);
  // Nothing stores the number of entries: the index runs to the end of the file, and these three
  // bytes are too few for another.
  bytes.insert(bytes.end(), {'X', 'Y', 'Z'});
  HelpFileReader reader;
  ASSERT_EQ(reader.Open(Write("I.HLP", bytes)), HelpRead::kOk);
  std::vector<HelpIndexEntry> index;
  ASSERT_EQ(reader.ReadIndex(&index), HelpRead::kOk);
  EXPECT_EQ(index.size(), 2u);
}

// Tries the longest index that is accepted and one entry more. Open succeeds for both; ReadIndex
// refuses the longer one and leaves the list empty instead of cutting it at the limit.
TEST_F(HelpFileReading, AnIndexLongerThanAReaderHoldsIsNoHelpFile) {
  for (std::size_t entries : {kHelpIndexLimit, kHelpIndexLimit + 1}) {
    // The index from offset 8, after two bytes of padding.
    std::vector<std::uint8_t> bytes = {0xE0, 0x49, 8, 0, 0, 0, 0, 0};
    bytes.resize(8 + entries * kHelpIndexEntrySize, 'A');
    HelpFileReader reader;
    ASSERT_EQ(reader.Open(Write("LONG.HLP", bytes)), HelpRead::kOk);
    std::vector<HelpIndexEntry> index;
    const HelpRead read = reader.ReadIndex(&index);
    EXPECT_EQ(read, entries <= kHelpIndexLimit ? HelpRead::kOk : HelpRead::kNotHelp) << entries;
    EXPECT_EQ(index.size(), entries <= kHelpIndexLimit ? entries : 0u) << entries;
  }
}

TEST_F(HelpFileReading, ALowerCaseTopicFindsItsEntry) {
  HelpFileReader reader;
  ASSERT_EQ(reader.Open(Write("L.HLP", Compile(kTwoPages, HelpFormat::kSecond))), HelpRead::kOk);
  std::vector<HelpIndexEntry> index;
  ASSERT_EQ(reader.ReadIndex(&index), HelpRead::kOk);
  HelpIndexEntry* entry = FindHelpTopic(index, "add");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->topic, "ADD     ");
  EXPECT_EQ(FindHelpTopic(index, "ADDX"), nullptr);
}

TEST_F(HelpFileReading, EveryCutOfAScreenIsDamagedNeverACrash) {
  const std::vector<std::uint8_t> good = Compile(kTwoPages, HelpFormat::kSecond);
  HelpFileReader probe;
  ASSERT_EQ(probe.Open(Write("G.HLP", good)), HelpRead::kOk);
  std::vector<HelpIndexEntry> index;
  ASSERT_EQ(probe.ReadIndex(&index), HelpRead::kOk);
  const std::uint32_t offset = index[0].offset, next = index[1].offset;
  // The file cut anywhere inside the first screen: reading it is damaged.
  for (std::uint32_t cut = offset; cut < next; ++cut) {
    std::vector<std::uint8_t> bytes(good.begin(), good.begin() + cut);
    HelpFileReader reader;
    // Open needs just the header, so it succeeds although the index, which lies behind the
    // screens, has been cut off.
    ASSERT_EQ(reader.Open(Write("C.HLP", bytes)), cut < 6 ? HelpRead::kNotHelp : HelpRead::kOk);
    HelpScreen screen;
    EXPECT_EQ(reader.ReadScreen(offset, &screen), HelpRead::kDamaged) << "cut at " << cut;
  }
  // Sizes and places that no window has.
  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // Places count from the start of the screen: 6 holds the rows, 7 the columns, 11 and 12 the row
  // and column of the first link. The values 26 and 81 are one more than the display has.
  const Case cases[] = {
      {"0 rows", 6, 0},      {"26 rows", 6, 26},    {"0 columns", 7, 0},
      {"81 columns", 7, 81}, {"link row 0", 11, 0}, {"link beyond the window", 12, 200},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    bytes[offset + c.at] = c.value;
    HelpFileReader reader;
    ASSERT_EQ(reader.Open(Write("D.HLP", bytes)), HelpRead::kOk);
    HelpScreen screen;
    EXPECT_EQ(reader.ReadScreen(offset, &screen), HelpRead::kDamaged) << c.name;
  }
  HelpScreen screen;
  EXPECT_EQ(probe.ReadScreen(static_cast<std::uint32_t>(good.size() + 100), &screen), HelpRead::kDamaged);
}

// The copies are added from the place searched last to the one searched first, so each new copy
// has to win over the earlier ones. In the other order the first would hide the rest.
TEST_F(HelpFileReading, TheFileIsLookedForHereThenAlongPathThenInTheDataDirectory) {
  const std::string here = fs::current_path();
  const std::string cwd = dir_ + "/cwd", on_path = dir_ + "/bin", data = dir_ + "/share";
  for (const std::string& d : {cwd, on_path, data}) fs::create_directories(d);
  const char* old_path = std::getenv("PATH");
  // Copied, because setenv may invalidate the text that getenv returned.
  const std::string saved_path = old_path != nullptr ? old_path : "";
  // To reach the last directory the search has to get past one that does not exist and an empty
  // entry.
  setenv("PATH", ("/nonexistent::" + on_path).c_str(), 1);
  SetHelpDataDirectory(data);
  ASSERT_EQ(chdir(cwd.c_str()), 0);

  EXPECT_EQ(FindHelpFile("FIND.HLP"), "");
  Write("share/FIND.HLP", {1});
  EXPECT_EQ(FindHelpFile("FIND.HLP"), data + "/FIND.HLP");
  Write("bin/FIND.HLP", {1});
  EXPECT_EQ(FindHelpFile("FIND.HLP"), on_path + "/FIND.HLP");
  Write("cwd/FIND.HLP", {1});
  EXPECT_EQ(FindHelpFile("FIND.HLP"), "FIND.HLP");
  // A directory of that name is not the file.
  fs::create_directories(cwd + "/DIR.HLP");
  EXPECT_EQ(FindHelpFile("DIR.HLP"), "");
  // A name with a directory in it is looked for only there.
  EXPECT_EQ(FindHelpFile(data + "/FIND.HLP"), data + "/FIND.HLP");
  EXPECT_EQ(FindHelpFile("sub/FIND.HLP"), "");

  // TearDown removes the directory the test is in, so it is left first. PATH and the data
  // directory are put back for later tests.
  ASSERT_EQ(chdir(here.c_str()), 0);
  setenv("PATH", saved_path.c_str(), 1);
  SetHelpDataDirectory("");
}

// Each case expects the whole message with its line. A fault of the page as a whole, such as too
// much text, is reported at the page's heading. In the wide line, 27 letters and two blanks make
// 29 columns, which leaves one of the 30 for a frame that needs two.
TEST(HelpCompiler, FaultsInTheSourceAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    std::string source;
    std::string message;
  };
  const Case cases[] = {
      {"text first", "hello\n== A a\nx\n", "test.txt:1: text before the first '=='"},
      {"long topic", "== ABCDEFGHI t\nx\n", "test.txt:1: a topic name has 1 to 8 characters"},
      {"no text", "== A t\n", "test.txt:1: a page without text"},
      {"open brace", "== A t\nsee {Enter\n", "test.txt:2: '{' without '}'"},
      {"bad link", "== A t\nsee [x] there\n", "test.txt:2: '[' without '](TOPIC)'"},
      {"wide line", "== A t\n@width 30\n  " + std::string(27, 'x') + "\n", "test.txt:3: a line wider than the window"},
      {"not cp437", "== A t\n\xE2\x82\xAC\n", "test.txt:2: a character code page 437 does not hold"},
      {"too long",
       "== A t\n" + std::string(20, 'x') + "\n" +
           [] {
             // Each indented line keeps a line of its own, so these twenty and the line of letters
             // make the 21 in the message.
             std::string s;
             for (int i = 0; i < 20; ++i) s += "  line\n";
             return s;
           }(),
       "test.txt:1: the text takes 21 lines; a page holds 19"},
      {"off the display", "== A t\n@at 20 1\nx\n", "test.txt:1: @at puts the window off the display"},
      {"next and links", "== A t\n@next B\nsee [b](B)\n", "test.txt:1: @next on a page with links"},
  };
  for (const Case& c : cases) {
    std::vector<helpc::Page> pages;
    std::string error;
    EXPECT_FALSE(helpc::CompileSource(c.source, "test.txt", &pages, &error)) << c.name;
    EXPECT_EQ(error, c.message) << c.name;
  }
  std::vector<helpc::Page> pages;
  std::string error;
  ASSERT_TRUE(helpc::CompileSource("== A t\nx\n== a u\ny\n", "test.txt", &pages, &error)) << error;
  std::vector<std::uint8_t> bytes;
  EXPECT_FALSE(helpc::WriteHelpFile(pages, HelpFormat::kSecond, &bytes, &error));
  EXPECT_EQ(error, "test.txt:3: topic A        is defined twice");
}

}  // namespace
}  // namespace screen
