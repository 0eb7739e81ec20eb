#include "glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "support/overloaded.h"
#include "view_texts.h"

namespace tovi {

GlyphImage MenuGlyph::image(Face face) {
  GlyphImage image;
  image.width = 20;
  image.height = 18;
  image.isTemplate = true;
  image.accessibilityDescription = view_texts::glyphDescription;
  auto fill = [&](std::vector<GlyphElement> path, bool evenOdd = false) {
    image.shapes.push_back(GlyphShape{std::move(path), evenOdd, false, 1, false});
  };
  auto stroke = [&](std::vector<GlyphElement> path, double width) {
    image.shapes.push_back(GlyphShape{std::move(path), false, true, width, true});
  };

  // The head, its screen cut out by the even-odd rule.
  fill({GlyphRoundedRect{3, 1.5, 14, 11, 5}, GlyphRoundedRect{5.25, 4.75, 9.5, 4.5, 2.25}}, true);
  fill({GlyphRoundedRect{1.25, 5, 1.25, 4, 0.6}});
  fill({GlyphRoundedRect{17.5, 5, 1.25, 4, 0.6}});
  stroke({GlyphMove{12, 12.25}, GlyphLine{13.25, 15}}, 1.2);
  fill({GlyphOval{12.4, 14.6, 2.4, 2.4}});
  if (face == Face::paused) {
    fill({GlyphRoundedRect{7, 6.6, 2, 0.9, 0.45}});
    fill({GlyphRoundedRect{11, 6.6, 2, 0.9, 0.45}});
  } else {
    fill({GlyphOval{7.1, 6.1, 1.8, 1.8}});
    fill({GlyphOval{11.1, 6.1, 1.8, 1.8}});
  }
  if (face == Face::working) {
    stroke({GlyphArc{13.6, 15.8, 2.6, -30, 40}}, 1.0);
    stroke({GlyphArc{13.6, 15.8, 4.2, -30, 40}}, 1.0);
  }
  return image;
}

const char* faceName(MenuGlyph::Face face) {
  switch (face) {
    case MenuGlyph::Face::idle: return "idle";
    case MenuGlyph::Face::working: return "working";
    case MenuGlyph::Face::paused: return "paused";
  }
  return "idle";
}

namespace {

// Up to three decimals, without trailing zeros ("5", "2.25", "15.852").
std::string number(double value) {
  if (std::abs(value) < 0.0005) value = 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string text = buffer;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

std::string point(double x, double y) { return number(x) + "," + number(y); }

// GCC 12 -O3 false positive: "literal" + std::string&& inlines an insert at the front, which it
// takes for a copy of more than the largest object can hold.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
std::string arcTo(double rx, double ry, bool large, bool positive, double x, double y) {
  return "A" + number(rx) + "," + number(ry) + " 0 " + (large ? "1 " : "0 ") + (positive ? "1 " : "0 ") +
         point(x, y);
}

// A rounded rectangle as the platform draws one: the radius is at most half of either side.
std::string roundedRect(const GlyphRoundedRect& r) {
  double radius = std::min({r.radius, r.width / 2, r.height / 2});
  double left = r.x, right = r.x + r.width, bottom = r.y, top = r.y + r.height;
  if (radius <= 0) {
    return "M" + point(left, bottom) + " H" + number(right) + " V" + number(top) + " H" + number(left) + " Z";
  }
  // Counterclockwise with y upwards, starting at the bottom edge.
  return "M" + point(left + radius, bottom) + " H" + number(right - radius) + " " +
         arcTo(radius, radius, false, true, right, bottom + radius) + " V" + number(top - radius) + " " +
         arcTo(radius, radius, false, true, right - radius, top) + " H" + number(left + radius) + " " +
         arcTo(radius, radius, false, true, left, top - radius) + " V" + number(bottom + radius) + " " +
         arcTo(radius, radius, false, true, left + radius, bottom) + " Z";
}

std::string oval(const GlyphOval& o) {
  double rx = o.width / 2, ry = o.height / 2, cx = o.x + rx, cy = o.y + ry;
  return "M" + point(cx + rx, cy) + " " + arcTo(rx, ry, false, true, cx, cy + ry) + " " +
         arcTo(rx, ry, false, true, cx - rx, cy) + " " + arcTo(rx, ry, false, true, cx, cy - ry) + " " +
         arcTo(rx, ry, false, true, cx + rx, cy) + " Z";
}
#ifndef __clang__
#pragma GCC diagnostic pop
#endif

std::string arc(const GlyphArc& a) {
  auto at = [&](double degrees) {
    double radians = degrees * std::numbers::pi / 180;
    return std::pair{a.cx + a.radius * std::cos(radians), a.cy + a.radius * std::sin(radians)};
  };
  double sweep = std::fmod(a.endDegrees - a.startDegrees + 720, 360);
  auto [sx, sy] = at(a.startDegrees);
  auto [ex, ey] = at(a.endDegrees);
  // Angles grow counterclockwise in the image's own (y upwards) coordinates, which the SVG path is
  // written in; the positive sweep flag follows growing angles.
  return "M" + point(sx, sy) + " " + arcTo(a.radius, a.radius, sweep > 180, true, ex, ey);
}

std::string pathData(const std::vector<GlyphElement>& path) {
  std::string data;
  for (const auto& element : path) {
    if (!data.empty()) data += ' ';
    data += std::visit(overloaded{
                           [](const GlyphRoundedRect& r) { return roundedRect(r); },
                           [](const GlyphOval& o) { return oval(o); },
                           [](const GlyphMove& m) { return "M" + point(m.x, m.y); },
                           [](const GlyphLine& l) { return "L" + point(l.x, l.y); },
                           [](const GlyphArc& a) { return arc(a); },
                       },
                       element);
  }
  return data;
}

}  // namespace

std::string svg(const GlyphImage& image) {
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(image.width) + "\" height=\"" +
                    number(image.height) + "\" viewBox=\"0 0 " + number(image.width) + " " +
                    number(image.height) + "\" role=\"img\" aria-label=\"" + image.accessibilityDescription +
                    "\">\n";
  out += "  <g transform=\"matrix(1 0 0 -1 0 " + number(image.height) + ")\">\n";
  for (const auto& shape : image.shapes) {
    // The same GCC 12 -O3 false positive as above, on this line and in the path pieces inlined here.
#ifndef __clang__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    out += "    <path d=\"" + pathData(shape.path) + "\"";
#ifndef __clang__
#pragma GCC diagnostic pop
#endif
    if (shape.stroke) {
      out += " fill=\"none\" stroke=\"#000\" stroke-width=\"" + number(shape.lineWidth) + "\"";
      if (shape.roundCaps) out += " stroke-linecap=\"round\"";
    } else {
      out += " fill=\"#000\"";
      if (shape.evenOdd) out += " fill-rule=\"evenodd\"";
    }
    out += "/>\n";
  }
  out += "  </g>\n</svg>\n";
  return out;
}

}  // namespace tovi
