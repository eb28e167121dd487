/*
 * Turns the text of a model file into a ModelData, or into false and a sentence saying which
 * number is at fault. read_model drives it: a NumberReader cuts the stream into tokens and
 * converts them, read_array collects runs of them, and the walks over terms and trees then test
 * the indexes stored in those arrays. Counts have to be read and bounded before the arrays they
 * size, and each later step relies on the bounds set earlier. The reader's position in the file is
 * the shared state behind the error messages. model_arrays_match_counts works apart from the
 * stream and compares only lengths with counts, for models already in memory.
 */
#include "detector/model_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zelnor {

namespace {

// Together with the channel limits this keeps the cell count in check_terms far inside 64 bits: at
// shrink 1, 65536 x 65536 cells times at most 184 channels is below 2^40.
constexpr int32_t kMaxWindowSide = 65536;
// Bounds the memory one token can take when a file has a long stretch without whitespace.
constexpr size_t kMaxTokenLength = 512;

// Takes an int so that the result of getc can be passed as it is; EOF matches none of these.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Characters that can continue a decimal integer or real.
bool is_number_char(int c) {
    // The cast expects a byte from getc, so callers rule out EOF first.
    return is_digit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Optional sign, then digits.
bool is_integer_token(const std::string& t) {
    // The token may be empty, when the file's last number starts with a character no number has.
    // Reading t[0] is still defined then (it gives the terminating NUL), and the size test below
    // refuses the token.
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
        if (!is_digit(t[i])) return false;
    }
    return true;
}

// Optional sign, digits with an optional fraction (or a fraction alone),
// then an optional exponent.
bool is_real_token(const std::string& t) {
    // The grammar is checked by hand because strtof accepts more than the format does, such as
    // "inf", "nan" and hexadecimal, and stops quietly at the first character it cannot use.
    size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++digits;
    }
    // Digits are counted across both sides of the point, so "5." and ".5" pass while "." and
    // "-.e5" do not.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponent_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exponent_digits;
        // An "e" needs digits after it: strtof would read "1e" as 1 and ignore the rest.
        if (exponent_digits == 0) return false;
    }
    return i == t.size();
}

// Reads the file's numbers front to back and remembers where it is, so that
// every fault can name the item and the number.
class NumberReader {
public:
    explicit NumberReader(std::FILE* file) : file_(file) {}

    bool read_integer(int32_t& value, const std::string& what, std::string& error) {
        std::string token;
        if (!next_token(token, what, error)) return false;
        // strtoll sets errno on overflow but does not clear it on success, so a value left from an
        // earlier call would look like a range error.
        errno = 0;
        const long long parsed = is_integer_token(token) ? std::strtoll(token.c_str(), nullptr, 10) : 0;
        // The token test comes first because parsed is a mere 0 for malformed text. The 64-bit
        // result is then held to 32 bits: "-2147483648" passes, "2147483648" is refused. value is
        // not touched on failure.
        if (!is_integer_token(token) || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) {
            error = where(what) + ": \"" + token + "\" is not a 32-bit integer";
            return false;
        }
        value = static_cast<int32_t>(parsed);
        return true;
    }

    bool read_real(float& value, const std::string& what, std::string& error) {
        std::string token;
        if (!next_token(token, what, error)) return false;
        const float parsed = is_real_token(token) ? std::strtof(token.c_str(), nullptr) : 0.0f;
        // strtof returns infinity on overflow, so "1e39" is refused here, while a number too small
        // for a float, such as "1e-60", becomes 0 and is accepted.
        if (!is_real_token(token) || std::isinf(parsed)) {
            error = where(what) + ": \"" + token + "\" is not a finite 32-bit real number";
            return false;
        }
        value = parsed;
        return true;
    }

    // Position of the number read last (1-based).
    int64_t numbers_read() const { return numbers_read_; }

    // How many numbers the whole file holds, once the counts are known.
    void set_numbers_needed(int64_t count) { numbers_needed_ = count; }

    // Describes the number fetched last, so a check on a value has to build its message before the
    // next number is read.
    std::string where(const std::string& what) const {
        return what + ", number " + std::to_string(numbers_read_) + " of the file (line " +
               std::to_string(line_) + ")";
    }

private:
    // Fetches the next run of non-space characters. False means that error is filled in; a token
    // returned with true still has to pass the integer or real check of the caller.
    bool next_token(std::string& token, const std::string& what, std::string& error) {
        int c = std::getc(file_);
        while (c != EOF && is_space(c)) {
            if (c == '\n') ++line_;
            c = std::getc(file_);
        }
        // Counted before the end-of-file test, so that the message for a missing number gives the
        // position it would have had.
        ++numbers_read_;
        if (c == EOF) {
            if (std::ferror(file_) != 0) {
                error = "the file cannot be read (" + std::string(std::strerror(errno)) + ") at " + where(what);
            } else {
                error = "the file ends early: " + where(what) + " is missing";
            }
            return false;
        }
        // The last number the format needs ends where its characters end:
        // whatever follows it (text, NUL padding) is not looked at.
        const bool last = numbers_read_ == numbers_needed_;
        token.clear();
        while (c != EOF && !is_space(c)) {
            // For the last number, "0.5;rest" gives "0.5"; for an earlier number the same text
            // stays one token and is refused by the caller.
            if (last && !is_number_char(c)) return true;
            // Tested before the character is added, so 512 characters pass and a 513th is refused.
            // The message quotes just the first 20.
            if (token.size() == kMaxTokenLength) {
                error = where(what) + ": \"" + token.substr(0, 20) + "...\" is longer than " +
                        std::to_string(kMaxTokenLength) + " characters";
                return false;
            }
            token.push_back(static_cast<char>(c));
            c = std::getc(file_);
        }
        // Lines are counted while skipping space, so a newline that ends a token goes back to the
        // stream for the next call to count. Without this, an error in the token would be reported
        // one line too far down, or the newline would not be counted at all.
        if (c == '\n') ungetc(c, file_);
        return true;
    }

    std::FILE* file_;
    int64_t numbers_read_ = 0;
    // -1 matches no position, so until the total is set no number is treated as the last one.
    int64_t numbers_needed_ = -1;
    int64_t line_ = 1;
};

// Reads count numbers of one kind into values, one at a time, so that a
// count larger than the file allocates nothing beyond what the file holds.
template <typename T, typename ReadOne>
bool read_array(int32_t count, std::vector<T>& values, const std::string& item, ReadOne read_one,
                std::string& error) {
    // count must not be negative, since the cast would turn it into a huge size; read_model
    // refuses negative counts first. At most 65536 entries are reserved ahead, and beyond that the
    // vector grows with the numbers actually read.
    values.reserve(static_cast<size_t>(std::min<int32_t>(count, 1 << 16)));
    for (int32_t i = 0; i < count; ++i) {
        T value{};
        if (!read_one(value, item + ", entry " + std::to_string(i) + " of " + std::to_string(count),
                      error)) {
            return false;
        }
        values.push_back(value);
    }
    return true;
}

// first_number is 1-based and index 0-based: with an array starting at number 12, entry 3 is
// number 15. The checks that run after whole arrays use this, because the reader's own position
// has moved on by then.
std::string number_of(int64_t first_number, int64_t index) {
    return "number " + std::to_string(first_number + index) + " of the file";
}

bool check_terms(const ModelData& model, int32_t shrink, int64_t cells_first_number,
                 int64_t counts_first_number, std::string& error) {
    // Terms are stored feature by feature in rows of this width, so with 3 terms per feature, term
    // 1 of feature 2 is at index 2 * 3 + 1 = 7.
    const int32_t a = model.terms_per_feature;
    const int64_t cell_count = static_cast<int64_t>(model.color_channel_count + model.magnitude_channel_count +
                                                    model.orientation_channel_count) *
                               (model.window_width / shrink) * (model.window_height / shrink);
    // The cell limit above uses whole cells per side: a 32 x 64 window at shrink 4 with 10
    // channels has 10 * 8 * 16 = 1280 cells, numbered 0..1279. shrink must be at least 1 for these
    // divisions.
    for (int32_t f = 0; f < model.feature_count; ++f) {
        const int32_t terms = model.term_count[f];
        if (terms > a) {
            error = "item 14 (term counts), entry " + std::to_string(f) + ", " +
                    number_of(counts_first_number, f) + ": " + std::to_string(terms) +
                    " terms exceed the " + std::to_string(a) + " terms per feature";
            return false;
        }
        // Slots past a feature's own term count are not checked, so what the file holds there does
        // not matter to this test.
        for (int32_t m = 0; m < terms; ++m) {
            const int64_t index = static_cast<int64_t>(f) * a + m;
            const int32_t cell = model.term_cell[static_cast<size_t>(index)];
            if (cell < 0 || cell >= cell_count) {
                error = "item 12 (term cells), feature " + std::to_string(f) + " term " +
                        std::to_string(m) + ", " + number_of(cells_first_number, index) + ": cell " +
                        std::to_string(cell) + " is outside the window's cells 0.." +
                        std::to_string(cell_count - 1);
                return false;
            }
        }
    }
    return true;
}

// Walks every tree from its root: each reachable node must be a leaf or an
// inner node with an existing feature and a child pair inside its tree, and
// no walk may come back to a node it passed.
bool check_trees(const ModelData& model, int64_t features_first_number, int64_t children_first_number,
                 std::string& error) {
    // Must be at least 1, as the walk starts by marking slot 0; read_model refuses 0 before it
    // gets here. The walk keeps its own stack in path rather than recursing, so a long chain of
    // nodes cannot exhaust the call stack.
    const int32_t n = model.nodes_per_tree;
    std::vector<uint8_t> state(static_cast<size_t>(n));  // 0 new, 1 on the path, 2 done
    std::vector<std::pair<int32_t, int32_t>> path;        // node, children visited
    for (int32_t t = 0; t < model.tree_count; ++t) {
        const int64_t base = static_cast<int64_t>(t) * n;
        std::fill(state.begin(), state.end(), 0);
        path.assign(1, {0, 0});
        state[0] = 1;
        while (!path.empty()) {
            // These are references into path, so they stop being valid once path grows or is
            // popped; nothing below uses them after that.
            auto& [node, visited] = path.back();
            const int64_t slot = base + node;
            const int32_t child = model.node_child[static_cast<size_t>(slot)];
            const std::string at = "tree " + std::to_string(t) + " node " + std::to_string(node);
            // A child entry of 0 marks a leaf, which is finished at once without its feature being
            // looked at. An inner node is finished when both children have been taken.
            if (child == 0 || visited == 2) {
                state[static_cast<size_t>(node)] = 2;
                path.pop_back();
                continue;
            }
            if (visited == 0) {
                // The entry is the 1-based position of the first child, so child c stands for
                // slots c - 1 and c. With 7 slots, 6 is the largest valid entry (slots 5 and 6); 7
                // would put the second child in slot 7, outside the tree.
                if (child < 1 || child >= n) {
                    error = "item 19 (node children), " + at + ", " +
                            number_of(children_first_number, slot) + ": child position " +
                            std::to_string(child) + " leads outside the tree's slots 0.." +
                            std::to_string(n - 1);
                    return false;
                }
                const int32_t feature = model.node_feature[static_cast<size_t>(slot)];
                // With a feature count of 0 this refuses every inner node it reaches, so such a
                // model passes only if each tree's root is a leaf.
                if (feature < 0 || feature >= model.feature_count) {
                    error = "item 17 (node features), " + at + ", " +
                            number_of(features_first_number, slot) + ": feature " +
                            std::to_string(feature) + " is outside 0.." +
                            std::to_string(model.feature_count - 1);
                    return false;
                }
            }
            const int32_t next = visited == 0 ? child - 1 : child;
            // Has to come before the push below, which may move path's storage and leave visited
            // dangling.
            ++visited;
            // State 1 means next is an ancestor or the node itself: an entry of 1 at the root
            // leads to slot 0 and is caught here. A slot in state 2 was already checked through
            // another parent and is skipped, so each slot is pushed at most once per tree.
            if (state[static_cast<size_t>(next)] == 1) {
                error = "item 19 (node children), " + at + ", " +
                        number_of(children_first_number, slot) + ": child position " +
                        std::to_string(child) + " leads back into a cycle";
                return false;
            }
            if (state[static_cast<size_t>(next)] == 0) {
                state[static_cast<size_t>(next)] = 1;
                path.push_back({next, 0});
            }
        }
    }
    return true;
}

}  // namespace

bool model_arrays_match_counts(const ModelData& model) {
    // Negative counts are refused before the casts below, where they would wrap to huge sizes.
    // Zero features are allowed and then call for empty term arrays.
    if (model.tree_count <= 0 || model.nodes_per_tree <= 0 || model.feature_count < 0 ||
        model.terms_per_feature < 0) {
        return false;
    }
    const size_t nodes = static_cast<size_t>(model.nodes_per_tree) * static_cast<size_t>(model.tree_count);
    const size_t terms = static_cast<size_t>(model.terms_per_feature) * static_cast<size_t>(model.feature_count);
    return model.node_feature.size() == nodes && model.node_threshold.size() == nodes &&
           model.node_child.size() == nodes && model.node_value.size() == nodes &&
           model.term_cell.size() == terms && model.term_weight.size() == terms &&
           model.term_count.size() == static_cast<size_t>(model.feature_count);
}

// The message for item 4 in read_model spells out the same counts by hand, so a change here needs
// the same change there.
bool is_supported_orientation_count(int32_t count) {
    if (count >= 1 && count <= 12) return true;
    for (int32_t allowed : {15, 16, 18, 20, 22, 30, 36, 45, 60, 90, 180}) {
        if (count == allowed) return true;
    }
    return false;
}

// Needs shrink of at least 1 and a stream at the model's first number. On failure model may be
// partly filled, so callers should read into a fresh ModelData, as install_model_file does. On
// success the stream is left after the last node value and still open, which lets
// read_run_settings go on from there.
bool read_model(std::FILE* file, int32_t shrink, ModelData& model, std::string& error) {
    NumberReader in(file);
    auto read_int = [&](int32_t& v, const std::string& what, std::string& e) { return in.read_integer(v, what, e); };
    auto read_real = [&](float& v, const std::string& what, std::string& e) { return in.read_real(v, what, e); };
    auto refuse = [&](const std::string& what, const std::string& why) {
        error = in.where(what) + ": " + why;
        return false;
    };

    // The window must span at least two cells each way: at shrink 4 the smallest side is 8.
    const int32_t min_side = 2 * shrink;
    if (!read_int(model.window_width, "item 1 (window width)", error)) return false;
    if (model.window_width < min_side || model.window_width > kMaxWindowSide) {
        return refuse("item 1 (window width)", std::to_string(model.window_width) + " is outside " +
                                                   std::to_string(min_side) + ".." + std::to_string(kMaxWindowSide));
    }
    if (!read_int(model.window_height, "item 2 (window height)", error)) return false;
    if (model.window_height < min_side || model.window_height > kMaxWindowSide) {
        return refuse("item 2 (window height)", std::to_string(model.window_height) + " is outside " +
                                                    std::to_string(min_side) + ".." + std::to_string(kMaxWindowSide));
    }
    if (!read_int(model.color_channel_count, "item 3 (colour channel count)", error)) return false;
    if (model.color_channel_count < 0 || model.color_channel_count > 3) {
        return refuse("item 3 (colour channel count)",
                      std::to_string(model.color_channel_count) + " colour channels are not supported (0..3)");
    }
    if (!read_int(model.orientation_channel_count, "item 4 (orientation channel count)", error)) return false;
    if (!is_supported_orientation_count(model.orientation_channel_count)) {
        return refuse("item 4 (orientation channel count)",
                      std::to_string(model.orientation_channel_count) +
                          " orientation bins are not supported (1..12, 15, 16, 18, 20, 22, 30, 36, 45, 60, 90, 180)");
    }
    if (!read_int(model.magnitude_channel_count, "item 5 (magnitude channel count)", error)) return false;
    if (model.magnitude_channel_count != 1) {
        return refuse("item 5 (magnitude channel count)",
                      std::to_string(model.magnitude_channel_count) + " magnitude channels are not supported (1)");
    }
    // Read only to move past it; the count that sizes the node arrays is item 16. It must still be
    // a valid integer.
    int32_t ignored_tree_count = 0;
    if (!read_int(ignored_tree_count, "item 6 (tree count, unused)", error)) return false;
    if (!read_real(model.color_exponent, "item 7 (colour exponent)", error)) return false;
    if (!read_real(model.magnitude_exponent, "item 8 (magnitude exponent)", error)) return false;
    if (!read_real(model.orientation_exponent, "item 9 (orientation exponent)", error)) return false;

    if (!read_int(model.terms_per_feature, "item 10 (terms per feature)", error)) return false;
    if (model.terms_per_feature < 0) {
        return refuse("item 10 (terms per feature)", "a negative count");
    }
    if (!read_int(model.feature_count, "item 11 (feature count)", error)) return false;
    if (model.feature_count < 0) return refuse("item 11 (feature count)", "a negative count");
    // Multiplied in 64 bits, where two 32-bit counts cannot overflow: 50000 terms times 50000
    // features is 2500000000, which is refused because read_array counts in 32 bits.
    const int64_t term_entries = static_cast<int64_t>(model.terms_per_feature) * model.feature_count;
    if (term_entries > INT32_MAX) {
        return refuse("item 11 (feature count)", "terms per feature times features overflows 32 bits");
    }
    const auto terms = static_cast<int32_t>(term_entries);
    // The array starts at the number after the one just read. Items 1 to 11 are single numbers, so
    // this is 12.
    const int64_t cells_first = in.numbers_read() + 1;
    if (!read_array(terms, model.term_cell, "item 12 (term cells)", read_int, error)) return false;
    if (!read_array(terms, model.term_weight, "item 13 (term weights)", read_real, error)) return false;
    const int64_t counts_first = in.numbers_read() + 1;
    if (!read_array(model.feature_count, model.term_count, "item 14 (term counts)", read_int, error)) return false;
    // Waits until item 14 is read, because the term counts decide which of the cells of item 12
    // are checked.
    if (!check_terms(model, shrink, cells_first, counts_first, error)) return false;

    if (!read_int(model.nodes_per_tree, "item 15 (nodes per tree)", error)) return false;
    if (model.nodes_per_tree < 0) return refuse("item 15 (nodes per tree)", "a negative count");
    if (!read_int(model.tree_count, "item 16 (tree count)", error)) return false;
    if (model.tree_count < 0) return refuse("item 16 (tree count)", "a negative count");
    if (model.tree_count == 0) {
        return refuse("item 16 (tree count)", "the model holds no trees, so it cannot detect anything");
    }
    if (model.tree_count > 0 && model.nodes_per_tree == 0) {
        return refuse("item 16 (tree count)", "trees without node slots (nodes per tree is 0)");
    }
    const int64_t node_entries = static_cast<int64_t>(model.nodes_per_tree) * model.tree_count;
    if (node_entries > INT32_MAX) {
        return refuse("item 16 (tree count)", "nodes per tree times trees overflows 32 bits");
    }
    const auto nodes = static_cast<int32_t>(node_entries);
    // Four arrays of node_entries numbers remain: 5 trees of 7 slots make 35 entries, so 140 more
    // numbers. It has to be set before these arrays are read, so that the reader recognises the
    // final node value as the last number.
    in.set_numbers_needed(in.numbers_read() + 4 * node_entries);
    const int64_t features_first = in.numbers_read() + 1;
    if (!read_array(nodes, model.node_feature, "item 17 (node features)", read_int, error)) return false;
    if (!read_array(nodes, model.node_threshold, "item 18 (node thresholds)", read_real, error)) return false;
    const int64_t children_first = in.numbers_read() + 1;
    if (!read_array(nodes, model.node_child, "item 19 (node children)", read_int, error)) return false;
    if (!read_array(nodes, model.node_value, "item 20 (node values)", read_real, error)) return false;
    // Runs last because the walk needs both features and children. Thresholds and values are not
    // range-checked beyond being finite.
    return check_trees(model, features_first, children_first, error);
}

}  // namespace zelnor
