#include "view_rows.h"

#include <algorithm>
#include <cstdio>

#include "support/unicode.h"
#include "view_texts.h"

namespace tovi {

ViewRow textRow(std::string id, std::string_view label, std::string font, std::string style, bool fullHeight) {
  ViewRow row;
  row.kind = RowKind::text;
  row.id = std::move(id);
  row.label = label;
  row.font = std::move(font);
  row.style = std::move(style);
  row.fullHeight = fullHeight;
  return row;
}

ViewRow buttonRow(std::string id, std::string_view label, bool isDefault) {
  ViewRow row;
  row.kind = RowKind::button;
  row.id = std::move(id);
  row.label = label;
  row.isDefault = isDefault;
  return row;
}

ViewRow toggleRow(std::string id, std::string_view label, bool on) {
  ViewRow row;
  row.kind = RowKind::toggle;
  row.id = std::move(id);
  row.label = label;
  row.on = on;
  return row;
}

ViewRow dividerRow(std::string id) {
  ViewRow row;
  row.kind = RowKind::divider;
  row.id = std::move(id);
  return row;
}

void appendNested(std::vector<ViewRow>& to, std::vector<ViewRow> rows, int depth) {
  for (auto& row : rows) {
    row.depth += depth;
    to.push_back(std::move(row));
  }
}

namespace {

std::string formatHeight(double points) {
  auto whole = static_cast<long long>(points);
  if (static_cast<double>(whole) == points) return std::to_string(whole);
  return std::to_string(points);
}

bool escapedInLine(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; }

std::string renderRow(const ViewRow& row) {
  const std::string label = shownEscaped(row.label);
  const std::string id = shownEscaped(row.id);
  std::string line;
  switch (row.kind) {
    case RowKind::text:
      line = label;
      break;
    case RowKind::button:
      line = "[" + label + "] (" + id + ")";
      break;
    case RowKind::toggle:
      line = std::string(row.on.value_or(false) ? "[x] " : "[ ] ") + label + " (" + id + ")";
      break;
    case RowKind::divider:
      line = "----------";
      break;
    case RowKind::image:
      // Appended piece by piece: GCC 12 at -O3 misreads "literal" + std::string&& as an overflow.
      line = "<";
      line += shownEscaped(row.symbol);
      line += ">";
      if (!row.accessibilityLabel.empty()) {
        line += " ";
        line += shownEscaped(row.accessibilityLabel);
      }
      break;
    case RowKind::list:
      line = "{list, " + formatHeight(row.height) + " pt}";
      break;
  }
  if (row.isDefault) line += " ⏎";
  if (!row.enabled) line += " (disabled)";
  return line;
}

// The ids of the rows a press can reach, for an answer that names them.
std::string pressableIds(const std::vector<const ViewRow*>& rows) {
  std::string out;
  for (const ViewRow* row : rows) {
    if (!out.empty()) out += ", ";
    out += shownEscaped(row->id);
  }
  return out + ".";
}

bool pressable(const ViewRow& row) { return row.kind == RowKind::button || row.kind == RowKind::toggle; }

}  // namespace

std::string shownEscaped(std::string_view text) {
  // Printable ASCII, the common case, stays as it is without decoding.
  bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
  if (plain) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char32_t c : scalars(text)) {
    if (!escapedInLine(c)) {
      out += toUtf8(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned>(c));
      out += code;
    }
  }
  return out;
}

std::string renderRows(std::string_view title, const std::vector<ViewRow>& rows) {
  std::string out;
  if (!title.empty()) {
    out += "== ";
    out += title;
    out += " ==\n";
  }
  for (const auto& row : rows) {
    out += std::string(static_cast<std::size_t>(row.depth) * 2, ' ');
    out += renderRow(row);
    out += '\n';
  }
  return out;
}

const ViewRow* findRow(const std::vector<ViewRow>& rows, std::string_view id) {
  for (const auto& row : rows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

PressResult pressRow(const std::vector<ViewRow>& rows, std::string_view name, std::optional<bool> value,
                     const std::function<void(const std::string& id, std::optional<bool> value)>& act) {
  const ViewRow* found = findRow(rows, name);
  std::vector<const ViewRow*> labelled;
  for (const auto& row : rows) {
    if (pressable(row) && row.label == name && &row != found) labelled.push_back(&row);
  }
  if (found && !labelled.empty()) {
    // An app may be named like another row's id: neither is pressed.
    std::string named;
    for (const ViewRow* row : labelled) named += ", " + shownEscaped(row->label) + " (" + shownEscaped(row->id) + ")";
    return {std::string(view_texts::idAndLabel) + shownEscaped(found->label) + " (" + shownEscaped(found->id) + ")" +
            named + "."};
  }
  if (!found) {
    if (labelled.size() > 1) return {std::string(view_texts::sameLabel) + pressableIds(labelled)};
    if (labelled.empty()) {
      std::vector<const ViewRow*> all;
      for (const auto& row : rows) {
        if (pressable(row)) all.push_back(&row);
      }
      std::string why(view_texts::noSuchRow);
      if (!all.empty()) why += std::string(view_texts::rowsToPress) + pressableIds(all);
      return {why};
    }
    found = labelled.front();
  }
  if (!pressable(*found)) return {std::string(view_texts::notPressable)};
  if (!found->enabled) return {std::string(view_texts::notEnabled)};
  if (found->kind == RowKind::button) {
    if (value) return {std::string(view_texts::notASwitch)};
    act(found->id, std::nullopt);
  } else {
    act(found->id, value.value_or(!found->on.value_or(false)));
  }
  return {};
}

}  // namespace tovi
