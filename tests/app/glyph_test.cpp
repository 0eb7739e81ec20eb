/*
 * Draws the menu bar picture for three faces and compares its SVG text with the golden files, then
 * checks the shapes behind the picture and the rule that picks a face. The golden comparison
 * notices a change anywhere in the drawing, while the shape counts state which parts may differ
 * between faces. Updating and checking share one path: with the update variable set, a golden is
 * written first and then read back for the same comparison.
 */
#include "glyph.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "menu_icon.h"

namespace tovi {
namespace {

// TOVI_SOURCE_DIR must be defined when this compiles; the path does not depend on the directory
// the test runs in.
std::filesystem::path goldenPath(MenuGlyph::Face face) {
  return std::filesystem::path(TOVI_SOURCE_DIR) / "tests/app/golden" / (std::string("glyph-") + faceName(face) + ".svg");
}

// Each face against its golden picture. TOVI_UPDATE_GOLDEN=1 writes the goldens afresh (look at
// them before committing).
TEST(GlyphTest, EachFaceMatchesItsGolden) {
  for (auto face : {MenuGlyph::Face::idle, MenuGlyph::Face::working, MenuGlyph::Face::paused}) {
    SCOPED_TRACE(faceName(face));
    auto image = MenuGlyph::image(face);
    EXPECT_EQ(image.width, 20);
    EXPECT_EQ(image.height, 18);
    EXPECT_TRUE(image.isTemplate);
    EXPECT_EQ(image.accessibilityDescription, "Tovi");
    auto drawn = svg(image);
    if (const char* update = std::getenv("TOVI_UPDATE_GOLDEN"); update && std::string(update) == "1") {
      // The temporary stream closes at the end of this statement, so the read below sees the
      // complete file.
      std::ofstream(goldenPath(face)) << drawn;
    }
    std::ifstream in(goldenPath(face));
    // A golden that cannot be opened ends the whole test here, so the faces after it are not
    // compared.
    ASSERT_TRUE(in) << goldenPath(face);
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(drawn, golden.str());
  }
}

// What tells the faces apart: closed eyes when paused, arcs only when working; the shared head
// keeps its screen as a hole.
TEST(GlyphTest, FacesDifferOnlyInEyesAndArcs) {
  auto count = [](const GlyphImage& image, auto pred) {
    int n = 0;
    for (const auto& shape : image.shapes) n += pred(shape) ? 1 : 0;
    return n;
  };
  auto isArc = [](const GlyphShape& s) { return std::holds_alternative<GlyphArc>(s.path.front()); };
  // An oval counts as an eye when its y is below 10; ovals further along are other parts of the
  // picture.
  auto isEye = [](const GlyphShape& s) {
    return std::holds_alternative<GlyphOval>(s.path.front()) && std::get<GlyphOval>(s.path.front()).y < 10;
  };
  auto isClosedEye = [](const GlyphShape& s) {
    return std::holds_alternative<GlyphRoundedRect>(s.path.front()) &&
           std::get<GlyphRoundedRect>(s.path.front()).height < 1;
  };
  const std::vector<std::tuple<MenuGlyph::Face, int, int, int>> table = {
      // face, open eyes, closed eyes, arcs
      {MenuGlyph::Face::idle, 2, 0, 0},
      {MenuGlyph::Face::working, 2, 0, 2},
      {MenuGlyph::Face::paused, 0, 2, 0},
  };
  for (const auto& [face, eyes, closed, arcs] : table) {
    SCOPED_TRACE(faceName(face));
    auto image = MenuGlyph::image(face);
    EXPECT_EQ(count(image, isEye), eyes);
    EXPECT_EQ(count(image, isClosedEye), closed);
    EXPECT_EQ(count(image, isArc), arcs);
    ASSERT_FALSE(image.shapes.empty());
    // Under the even-odd rule a point inside both outlines is left unfilled, which makes the hole.
    // The head therefore has to stay the first shape, with two outlines.
    EXPECT_TRUE(image.shapes.front().evenOdd);
    EXPECT_EQ(image.shapes.front().path.size(), 2u);
  }
}

TEST(MenuIconTest, PauseWinsOverWork) {
  // Every combination of the two flags; the last row, paused and working at once, is the one that
  // shows which flag wins.
  const std::vector<std::tuple<bool, bool, MenuGlyph::Face, std::string>> table = {
      {false, false, MenuGlyph::Face::idle, "Tovi"},
      {false, true, MenuGlyph::Face::working, "Tovi, working"},
      {true, false, MenuGlyph::Face::paused, "Tovi, paused"},
      {true, true, MenuGlyph::Face::paused, "Tovi, paused"},
  };
  for (const auto& [paused, working, face, label] : table) {
    EXPECT_EQ(menuIconFace(paused, working), (MenuIconFace{face, label})) << paused << working;
  }
}

}  // namespace
}  // namespace tovi
