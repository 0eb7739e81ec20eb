#pragma once
// The way out: values the flattening withheld, remembered so that no later text the runner sends
// (another app's note, a static text that repeats the field, a window title) carries them out.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tovi {

// In memory only, never written anywhere; bounded, the most recent kept. Used from one thread at a
// time; leavesOut keeps its index in mutable caches, whose size the memories bound.
class WithheldValues {
 public:
  // Values remembered at most, and notes of texts the runner typed itself.
  static constexpr std::size_t mostValues = 256;
  static constexpr std::size_t mostTyped = 256;
  // The remembered form of a longer value (or typed text) is its beginning.
  static constexpr std::size_t longestForm = 4096;
  // A value shorter than this, white space aside, says too little to be told apart.
  static constexpr std::size_t fewestCharacters = 6;

  // Remembers a value the flattening withheld (a value too short is not).
  void add(std::string_view value);
  // Notes a text the runner typed, set or chose itself, and the element it went into (`app`, `ref`;
  // either empty when unknown). Kept until clear(): reading back what it typed, now or in a later
  // job, must not tell whether a guess is a secret.
  void typed(std::string_view text, std::string_view app = {}, std::string_view ref = {});
  // Forgets everything (sign-out).
  void clear();
  bool empty() const { return order_.empty(); }
  std::size_t size() const { return order_.size(); }

  // The text holds a remembered value at word edges, in a place that is not the runner's own:
  // inside an occurrence of a text it typed, or, read in the element (`app`, `ref`) it typed a text
  // into, a value that text holds. Texts and values are compared in one form: compatibility folded
  // and case folded (full-width letters and digits as their plain forms), decomposed, without the
  // characters that show nothing (soft hyphens, zero-width spaces and joiners), runs of white space
  // as one space. Word edges are drawn on the characters as shown, before folding: a character of
  // a script written without spaces stands alone, Hangul meets another script at an edge, and a
  // symbol that folds to letters goes on no word. A value of letter and digit groups is also found
  // with its groups joined or parted otherwise (none, spaces, hyphens, dashes, dots between groups
  // of three digits or more), and a phrase of three letter groups or more with its words parted by
  // any run that holds no letter. One pass over the text, in time linear in it and with memory the
  // memories bound, whatever the text holds; where it cannot tell within those bounds (a run of
  // more marks than the stream-safe limit among them), yes.
  bool leavesOut(std::string_view text, std::string_view app = {}, std::string_view ref = {}) const;

 private:
  static constexpr std::uint16_t none = 0xFFFF;

  // An Aho-Corasick automaton over byte patterns, transitions sparse but for the root's.
  struct Automaton {
    static constexpr std::uint32_t noNode = 0xFFFFFFFF;
    std::array<std::uint32_t, 256> root{};
    std::vector<std::uint32_t> fail;
    std::vector<std::uint32_t> firstEdge;  // a node's edges: [firstEdge[n], firstEdge[n + 1])
    std::vector<std::uint8_t> edgeLabel;
    std::vector<std::uint32_t> edgeTarget;
    std::vector<std::uint16_t> depth;  // bytes from the root
    // The longest value pattern, and the longest typed one, that end at a node (or none).
    std::vector<std::uint16_t> value;
    std::vector<std::uint16_t> typed;
    std::vector<std::uint32_t> valueEnd;  // a value pattern's own node
    // Whether a value, or anything, ends at a node: one byte to look at in the loop.
    std::vector<std::uint8_t> endsValue, endsAny;
    // Every value pattern starts with the edge mark, so a check stands at the mark's node at most
    // word edges: its transitions are kept whole (no node when no pattern starts with the mark).
    std::uint32_t atEdge = noNode;
    std::array<std::uint32_t, 256> fromEdge{};

    struct Pattern {
      std::string bytes;
      bool typed;
      std::uint16_t id;
    };
    void build(std::vector<Pattern> patterns);
    // The edge among [from, to) with the byte's label, or 0.
    std::uint32_t search(std::uint32_t from, std::uint32_t to, unsigned char byte) const;

    // The transitions, by plain pointers: inline, they run at every byte of a text.
    struct Steps {
      const std::uint32_t* root;
      const std::uint32_t* fail;
      const std::uint32_t* firstEdge;
      const std::uint8_t* edgeLabel;
      const std::uint32_t* edgeTarget;
      const std::uint32_t atEdge;
      const std::uint32_t* fromEdge;
      const Automaton* whole;
      // The node's child by the byte, or 0.
      std::uint32_t child(std::uint32_t node, unsigned char byte) const {
        const std::uint32_t from = firstEdge[node];
        const std::uint32_t to = firstEdge[node + 1];
        if (to - from == 1) return edgeLabel[from] == byte ? edgeTarget[from] : 0;
        return to == from ? 0 : whole->search(from, to, byte);
      }
      // Where a byte leads from `state`, failure links followed.
      std::uint32_t next(std::uint32_t state, unsigned char byte) const {
        if (state == atEdge) return fromEdge[byte];
        for (; state != 0; state = fail[state]) {
          if (const std::uint32_t target = child(state, byte); target != 0) return target;
        }
        return root[byte];
      }
    };
    Steps steps() const {
      return {root.data(), fail.data(), firstEdge.data(), edgeLabel.data(), edgeTarget.data(), atEdge, fromEdge.data(),
              this};
    }
    // The next shorter value pattern that ends where `id` does.
    std::uint16_t shorter(std::uint16_t id) const { return value[fail[valueEnd[id]]]; }
  };

  using Values = std::bitset<mostValues>;

  struct Note {
    std::string form, app, ref;
    mutable std::uint64_t heldAt = 0;  // the index generation `held` was worked out in
    mutable Values held;
  };
  // The run form (group or phrase) of one or more values.
  struct FormPattern {
    std::uint16_t length;  // bytes of the run it matches
    bool whole;            // every value it stands for is whole: it must end at a word edge
    Values values;         // the values it stands for
  };
  // A byte of a run under way: where its character starts in the form, and whether a match may
  // start there (the first byte of a character at a word edge).
  struct Place {
    std::uint64_t at;
    bool starts;
  };

  class Scan;
  friend class Scan;

  void rebuild() const;
  const Values& heldBy(const Note& note) const;

  // Forms are kept with a mark byte before each character that starts a word unit.
  std::deque<std::string> order_;                 // remembered forms, oldest first
  std::unordered_map<std::string, bool> values_;  // whether a form is whole, by form
  std::deque<Note> notes_;                        // oldest first

  // The index, rebuilt when the memory changed: value forms with word-edge marks and typed forms
  // in one automaton, the letters and digits of values of groups in another, the words of phrases
  // in a third.
  mutable bool stale_ = true;
  mutable std::uint64_t generation_ = 0;
  mutable Automaton exact_;
  mutable Automaton groups_;
  mutable Automaton phrases_;
  mutable std::vector<std::uint16_t> valueLength_;
  mutable std::vector<std::uint16_t> typedLength_;
  mutable std::size_t longestTyped_ = 0;
  mutable std::size_t shortest_ = 0;  // the fewest bytes of a text's form a value may be found in
  mutable std::vector<FormPattern> groupPatterns_;
  mutable std::vector<FormPattern> phrasePatterns_;
  // The last bytes of each run, at least as many as its longest pattern has (a power of two).
  mutable std::vector<Place> groupRing_;
  mutable std::vector<Place> phraseRing_;
};

}  // namespace tovi
