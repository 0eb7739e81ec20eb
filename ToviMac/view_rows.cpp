#include "view_rows.h"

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

std::string renderRow(const ViewRow& row) {
  std::string line;
  switch (row.kind) {
    case RowKind::text:
      line = row.label;
      break;
    case RowKind::button:
      line = "[" + row.label + "] (" + row.id + ")";
      break;
    case RowKind::toggle:
      line = std::string(row.on.value_or(false) ? "[x] " : "[ ] ") + row.label + " (" + row.id + ")";
      break;
    case RowKind::divider:
      line = "----------";
      break;
    case RowKind::image:
      line = "<" + row.symbol + ">";
      if (!row.accessibilityLabel.empty()) line += " " + row.accessibilityLabel;
      break;
    case RowKind::list:
      line = "{list, " + formatHeight(row.height) + " pt}";
      break;
  }
  if (row.isDefault) line += " ⏎";
  if (!row.enabled) line += " (disabled)";
  return line;
}

}  // namespace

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

PressResult pressRow(const std::vector<ViewRow>& rows, std::string_view name, std::optional<bool> value,
                     const std::function<void(const std::string& id, std::optional<bool> value)>& act) {
  const ViewRow* found = nullptr;
  for (const auto& row : rows) {
    if (row.id == name) {
      found = &row;
      break;
    }
  }
  if (!found) {
    for (const auto& row : rows) {
      if ((row.kind == RowKind::button || row.kind == RowKind::toggle) && row.label == name) {
        found = &row;
        break;
      }
    }
  }
  if (!found) return {std::string(view_texts::noSuchRow)};
  if (found->kind != RowKind::button && found->kind != RowKind::toggle) return {std::string(view_texts::notPressable)};
  if (!found->enabled) return {std::string(view_texts::notEnabled)};
  if (found->kind == RowKind::button) {
    act(found->id, std::nullopt);
  } else {
    act(found->id, value.value_or(!found->on.value_or(false)));
  }
  return {};
}

}  // namespace tovi
