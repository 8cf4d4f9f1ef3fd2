/*
 * Turns the text of CSV tables, JSON documents and percent-encoded names into plain strings and
 * values, refusing malformed input instead of repairing it. Both table parsers first put the whole
 * text through the same UTF-8 check, then walk it once from left to right with a single index.
 * They stop at the first fault and return false with the reason in why. What was read before the
 * fault stays in the caller's output, so that output counts only after a return of true. The JSON
 * side reads integers only and keeps an object's keys and values in two lists that run in step.
 */
#include "table_reader.h"

#include <charconv>

namespace testing_support {

// Each turn of the outer loop reads one record and each turn of the inner one a cell, and every
// record, the last included, must end with line_end. Empty text gives no records, while a line
// with nothing on it gives a record of one empty cell. Records may differ in length, as no width
// is compared.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records,
               std::string& why, std::string_view line_end) {
    records.clear();
    if (!valid_utf8(text)) {
        why = "not UTF-8";
        return false;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> record;
        for (;;) {
            std::string cell;
            if (i < text.size() && text[i] == '"') {
                ++i;
                // Inside quotes commas and line breaks are plain text, and only a doubled quote
                // stands for a quote: "a""b" gives a"b. The loop leaves i just past the closing
                // quote.
                for (;;) {
                    if (i >= text.size()) {
                        why = "a quoted cell is not closed";
                        return false;
                    }
                    if (text[i] == '"') {
                        if (i + 1 < text.size() && text[i + 1] == '"') {
                            cell += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    cell += text[i++];
                }
            } else {
                // Stops at either line-end byte, whatever line_end is, so that a wrong line end
                // reaches the comparison below and is refused instead of becoming part of the
                // cell.
                while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') {
                    if (text[i] == '"') {
                        why = "a quote inside an unquoted cell";
                        return false;
                    }
                    cell += text[i++];
                }
            }
            record.push_back(std::move(cell));
            // A comma always promises another cell, so "a,", followed by the line end, gives two
            // cells, the second one empty.
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            // substr cuts itself short at the end of the text, so a missing or half-present line
            // end compares unequal. After a quoted cell this is also what refuses bytes that
            // follow the closing quote, as in "a"b.
            if (text.substr(i, line_end.size()) == line_end) {
                i += line_end.size();
                break;
            }
            why = i >= text.size() ? "the last line has no line end"
                                   : "another line end than the one expected, or bytes after a "
                                     "quote";
            return false;
        }
        records.push_back(std::move(record));
    }
    return true;
}

namespace {

// Recursive descent over a view of the text, which must outlive the parser. One object serves one
// parse, since pos_ and error_ are never reset. Each parse step moves pos_ past what it accepts;
// on failure it sets error_ and returns false, and the callers pass that straight up.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : text_(text) {}

    bool parse(Json& value, std::string& why) {
        space();
        if (!parse_value(value, 0))
            return fail(why);
        space();
        if (pos_ != text_.size()) {
            error_ = "bytes after the value";
            return fail(why);
        }
        return true;
    }

private:
    // Adds the place where reading stopped, which can lie just past the offending bytes: a bad
    // escape letter, for one, has already been consumed.
    bool fail(std::string& why) {
        why = error_ + " at byte " + std::to_string(pos_);
        return false;
    }
    void space() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\r' || text_[pos_] == '\n'))
            ++pos_;
    }
    bool literal(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }
    // Picks the parser from the first byte, with spaces already skipped by the caller. The
    // outermost value has depth 0, so 65 nested arrays pass and the 66th is refused, which bounds
    // the recursion. Whatever matches no other kind falls to parse_integer, whose error then
    // covers stray words too.
    bool parse_value(Json& v, int depth) {
        if (depth > 64) {
            error_ = "too deep";
            return false;
        }
        if (pos_ >= text_.size()) {
            error_ = "a value is missing";
            return false;
        }
        const char c = text_[pos_];
        if (c == '{')
            return parse_object(v, depth);
        if (c == '[')
            return parse_array(v, depth);
        if (c == '"') {
            v.type = Json::Type::string;
            return parse_string(v.string);
        }
        if (literal("null")) {
            v.type = Json::Type::null;
            return true;
        }
        if (literal("true") || literal("false")) {
            v.type = Json::Type::boolean;
            // literal() has already moved past the word, so its end tells the two apart: "true"
            // ends in "ue", "false" in "se".
            v.boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 2] == 'u';
            return true;
        }
        return parse_integer(v);
    }
    bool parse_integer(Json& v) {
        const std::size_t start = pos_;
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        const std::size_t digits = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
            ++pos_;
        // Refuses a sign or nothing without digits, and leading zeros: "0" and "-0" pass, "01"
        // does not.
        if (pos_ == digits || (text_[digits] == '0' && pos_ - digits > 1)) {
            error_ = "not a JSON integer";
            return false;
        }
        if (pos_ < text_.size() && (text_[pos_] == '.' || text_[pos_] == 'e' || text_[pos_] == 'E')) {
            error_ = "a number that is not an integer";
            return false;
        }
        // start still includes the minus sign, so the lowest negative value is read directly,
        // without negating a positive one that would not fit.
        const auto r = std::from_chars(text_.data() + start, text_.data() + pos_, v.integer);
        if (r.ec != std::errc()) {
            error_ = "an integer past 64 bits";
            return false;
        }
        v.type = Json::Type::integer;
        return true;
    }
    // Four hexadecimal digits of a \u escape.
    bool hex4(unsigned& code) {
        // Builds the number four bits at a time: 00e9 goes through 0, 0, 0xe and ends at 0xe9.
        // pos_ moves with each digit, so on failure it stands at the byte that is not one.
        code = 0;
        for (int i = 0; i < 4; ++i, ++pos_) {
            const char c = pos_ < text_.size() ? text_[pos_] : '\0';
            const int d = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
            if (d < 0) {
                error_ = "a \\u escape without four hexadecimal digits";
                return false;
            }
            code = code << 4 | static_cast<unsigned>(d);
        }
        return true;
    }
    // Appends one code point in the shortest form, from one to four bytes: 0xE9 becomes C3 A9. It
    // checks nothing, so the caller must have joined or refused surrogates first.
    static void put_utf8(std::string& s, unsigned code) {
        if (code < 0x80) {
            s += static_cast<char>(code);
        } else if (code < 0x800) {
            s += static_cast<char>(0xC0 | code >> 6);
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            s += static_cast<char>(0xE0 | code >> 12);
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | code >> 18);
            s += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    // Expects pos_ on the opening quote and appends to s, so the caller passes an empty string.
    // Bytes from 0x80 up are copied as they are, which relies on the UTF-8 check in parse_json().
    bool parse_string(std::string& s) {
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size()) {
                error_ = "a string is not closed";
                return false;
            }
            // Read as unsigned, since with a signed char the bytes of a multi-byte character would
            // be negative and fail the control-byte test.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"')
                return true;
            if (c < 0x20) {
                error_ = "a control byte in a string";
                return false;
            }
            if (c != '\\') {
                s += static_cast<char>(c);
                continue;
            }
            if (pos_ >= text_.size()) {
                error_ = "a cut escape";
                return false;
            }
            const char e = text_[pos_++];
            switch (e) {
            case '"': s += '"'; break;
            case '\\': s += '\\'; break;
            case '/': s += '/'; break;
            case 'b': s += '\b'; break;
            case 'f': s += '\f'; break;
            case 'n': s += '\n'; break;
            case 'r': s += '\r'; break;
            case 't': s += '\t'; break;
            case 'u': {
                unsigned code = 0;
                if (!hex4(code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    unsigned low = 0;
                    if (text_.substr(pos_, 2) != "\\u" || (pos_ += 2, !hex4(low)) ||
                        low < 0xDC00 || low > 0xDFFF) {
                        error_ = "a lone surrogate";
                        return false;
                    }
                    // Each half gives ten bits: D83D and DE00 make 0x10000 + (0x3D << 10) + 0x200
                    // = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    error_ = "a lone surrogate";
                    return false;
                }
                put_utf8(s, code);
                break;
            }
            default:
                error_ = std::string("an escape \\") + e;
                return false;
            }
        }
    }
    bool parse_array(Json& v, int depth) {
        v.type = Json::Type::array;
        ++pos_;
        space();
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            // A fresh item for each turn, because the parse functions append to the value they are
            // given.
            Json item;
            space();
            if (!parse_value(item, depth + 1))
                return false;
            v.items.push_back(std::move(item));
            space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                // After a comma a value must follow, so a trailing comma as in [1,] fails in
                // parse_value().
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            error_ = "an array not closed";
            return false;
        }
    }
    bool parse_object(Json& v, int depth) {
        v.type = Json::Type::object;
        ++pos_;
        space();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            space();
            std::string key;
            if (pos_ >= text_.size() || text_[pos_] != '"' || !parse_string(key)) {
                // parse_string() may have left a more exact reason, which is kept; error_ is still
                // empty when no string began here at all.
                if (error_.empty())
                    error_ = "a key is missing";
                return false;
            }
            space();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                error_ = "a colon is missing";
                return false;
            }
            ++pos_;
            space();
            Json item;
            if (!parse_value(item, depth + 1))
                return false;
            // Key and value are added together, only once the value has parsed, so both lists keep
            // the same length and index. Repeated keys are all kept.
            v.keys.push_back(std::move(key));
            v.values.push_back(std::move(item));
            space();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            error_ = "an object not closed";
            return false;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

// One shared value that lookups of absent keys can return by reference.
const Json kNull;

} // namespace

// Linear search in document order, so the first of several equal keys wins. The reference points
// into this object, or to kNull when the key is absent.
const Json& Json::operator[](std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return values[i];
    return kNull;
}

bool parse_json(std::string_view text, Json& value, std::string& why) {
    // Empties what an earlier parse left, since arrays, objects and strings are filled by
    // appending.
    value = Json{};
    if (!valid_utf8(text)) {
        why = "not UTF-8";
        return false;
    }
    return JsonParser(text).parse(value, why);
}

// Takes the length from the lead byte, gathers the code point, then refuses encodings longer than
// needed, surrogates and values past 0x10FFFF. E2 82 AC gives 2, then 0x82, then 0x20AC, and
// passes.
bool valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        const unsigned char b = at(i);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // Leads C0 and C1 could only start overlong forms of ASCII, so beginning at C2 spares
            // two-byte sequences the range check below.
            n = 1;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 2;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 3;
            cp = b & 0x07u;
        } else {
            return false;
        }
        // i + n is the index of the sequence's last byte, so a sequence cut off by the end of the
        // text is refused before at() reads past it.
        if (i + n >= bytes.size())
            return false;
        for (std::size_t k = 1; k <= n; ++k) {
            if ((at(i + k) & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (at(i + k) & 0x3Fu);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

// Decodes in one pass, so "%2541" gives "%41" and not "A". Only capital hexadecimal digits count:
// "%2F" becomes a slash, while "%2f", like a % without two digits after it, stays as written.
std::string percent_decoded(std::string_view text) {
    std::string out;
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
            hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace testing_support
