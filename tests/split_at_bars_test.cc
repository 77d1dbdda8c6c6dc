/*
 * Checks SplitAtBars against a table of texts and their expected pieces: pieces keep their spaces,
 * empty pieces before or between bars stay, and only one trailing bar is dropped, so "A||" still
 * yields "A" and "".
 */
#include "connection/split_at_bars.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dalvex {
namespace {

TEST(SplitAtBarsTest, PiecesAsTheyStand) {
  struct Case {
    std::string text;
    std::vector<std::string_view> pieces;
  };
  const Case cases[] = {
      {"", {}},
      {"A", {"A"}},
      {"A|B|A", {"A", "B", "A"}},
      {"A|", {"A"}},  // a trailing bar adds no empty piece
      {"|", {""}},
      {"L1||L2", {"L1", "", "L2"}},
      {"|A", {"", "A"}},
      {" A | B ", {" A ", " B "}},  // no trimming
      {"A||", {"A", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitAtBars(c.text), c.pieces) << '"' << c.text << '"';
}

}  // namespace
}  // namespace dalvex
