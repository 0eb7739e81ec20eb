#pragma once
// The way out: values the flattening withheld, remembered so that no later text the runner sends
// (another app's note, a static text that repeats the field, a window title) carries them out.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace tovi {

// In memory only, never written anywhere; bounded, the most recent kept.
class WithheldValues {
 public:
  // Values remembered at most, and texts the runner typed itself.
  static constexpr std::size_t mostValues = 256;
  static constexpr std::size_t mostTyped = 256;
  // The remembered form of a longer value is its beginning, found wherever it starts.
  static constexpr std::size_t longestForm = 4096;
  // A value shorter than this, white space aside, says too little to be told apart.
  static constexpr std::size_t fewestCharacters = 6;

  // Remembers a value the flattening withheld (a value too short is not).
  void add(std::string_view value);
  // Notes a text the runner typed or set itself: read back whole, it is never left out, or typing
  // a guess and reading it back would tell whether the guess is a secret.
  void typed(std::string_view text);
  // Forgets the texts the runner typed (the reads that could show them are forgotten too).
  void forgetTyped();
  // Forgets everything (sign-out).
  void clear();
  bool empty() const { return order_.empty(); }
  std::size_t size() const { return order_.size(); }

  // The text holds a remembered value that starts and ends at word edges, compared case-folded
  // with runs of white space as one space, and is not a text the runner typed, read back whole.
  // One pass over the text, whatever the number of values.
  bool leavesOut(std::string_view text) const;

 private:
  // A remembered form, and whether it is whole (not cut at longestForm): a match of a whole form
  // must end at a word edge.
  using Value = std::pair<const std::string, bool>;
  void rebuild() const;
  bool holds(const std::string& form) const;

  std::deque<std::string> order_;  // remembered forms, oldest first
  std::unordered_map<std::string, bool> values_;  // the Values, by form
  std::deque<std::string> typedOrder_;
  std::unordered_set<std::string> typed_;

  // The index: the first bytes of each form, for a probe at every place a match may start.
  mutable bool stale_ = true;
  mutable std::unordered_multimap<std::uint32_t, const Value*> byPrefix_;
  mutable std::uint64_t prefixBits_ = 0;  // a quick filter on the prefixes' hashes
  mutable std::string buffer_;
};

}  // namespace tovi
