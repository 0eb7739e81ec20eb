#pragma once
// The rows a view shows, as plain values: what the tests read and what the control client renders
// as text. A view builds its rows afresh from the model each time it is asked, so they always
// follow the model's published values; a press finds the row among the rows shown now.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

enum class RowKind {
  text,     // a line of text
  button,
  toggle,   // a switch
  divider,
  image,    // a picture: a system symbol, the glyph or the app's icon (see ViewRow::symbol)
  list,     // a scroll view; the rows after it one level deeper are its content
};

struct ViewRow {
  RowKind kind = RowKind::text;
  std::string id;     // stable: what a press names (the label works too)
  std::string label;  // the text shown
  std::string font;   // "headline", "callout", "subheadline", "caption", "title2"; empty: body
  std::string style;  // "primary", "secondary", "red", "green", "accent"; empty: the default
  bool bold = false;
  bool fullHeight = false;  // wraps within the width, never cut off at the bottom
  bool enabled = true;
  bool isDefault = false;   // the window's default button: Return presses it
  std::optional<bool> on;   // a switch's state
  std::string symbol;       // an image's picture: a system symbol name, "glyph.<face>" or "app-icon"
  std::string accessibilityLabel;
  double height = 0;        // a list's height in points
  int depth = 0;            // nesting inside the view's stack
  bool operator==(const ViewRow&) const = default;
};

// Small builders, so the views read like their tables.
ViewRow textRow(std::string id, std::string_view label, std::string font = {}, std::string style = {},
                bool fullHeight = false);
ViewRow buttonRow(std::string id, std::string_view label, bool isDefault = false);
ViewRow toggleRow(std::string id, std::string_view label, bool on);
ViewRow dividerRow(std::string id);
// Puts rows one level deeper and appends them.
void appendNested(std::vector<ViewRow>& to, std::vector<ViewRow> rows, int depth = 1);

// The row with this id; nullptr when none is shown.
const ViewRow* findRow(const std::vector<ViewRow>& rows, std::string_view id);

// The text a person reads through the control client: one line per row, indented by depth; a
// button shows as "[label] (id)", a switch as "[x] label (id)" or "[ ] label (id)"; a default
// button ends in " ⏎", a row that is not enabled in " (disabled)". Labels are shown as they are,
// except for the characters shownEscaped() escapes.
std::string renderRows(std::string_view title, const std::vector<ViewRow>& rows);

// A text as one line of a rendering: control characters (Cc) and the line and paragraph
// separators, which could start a row of their own or reach the terminal, are written as "\n",
// "\r", "\t" or "\uXXXX"; invalid UTF-8 shows as U+FFFD. Everything else stays as it is.
std::string shownEscaped(std::string_view text);

// The answer to a press: empty when the row was pressed, else why not.
struct PressResult {
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

// Finds the row a press names among `rows`: by id, else by label among the buttons and switches.
// A label that more than one of them has is refused, naming their ids, and so is a name that is
// one row's id and another's label, naming both: an app may be named like one of the view's own
// controls or ids. A name that fits no row is refused, naming the rows that can be pressed. A
// switch takes `value`, or turns over when none is given; a button given a value is refused. On
// success `act` gets the row's id and the value to set (none for a button).
PressResult pressRow(const std::vector<ViewRow>& rows, std::string_view name, std::optional<bool> value,
                     const std::function<void(const std::string& id, std::optional<bool> value)>& act);

}  // namespace tovi
