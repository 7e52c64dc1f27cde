/*
 * Reads a JSON text into a tree of JsonValue by recursive descent. All parsing steps share one
 * cursor into the text: each moves it past what it accepted, and the first failure travels up as
 * an empty optional or false, so no partial tree is returned. Lookups on the finished tree give an
 * empty value for a missing name, which lets callers chain them.
 */
#include "json_value.hpp"

#include <cmath>
#include <cstdlib>

namespace scan_test {

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document()
    {
        auto value = parse_value(0);
        skip_space();
        // Anything but white space after the value refuses the document, so "1 2" fails although
        // "1" was read.
        if (!value || at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The
    // outermost value has depth 0, so 65 nested arrays are read and a value inside the innermost
    // is refused.
    static constexpr int deepest = 64;

    void skip_space()
    {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    // Moves on only after a full match and is harmless at the end of the text. It does not check
    // what follows the word: "nullx" is taken as null, and the leftover x makes the caller fail.
    bool take(std::string_view word)
    {
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    std::optional<JsonValue> parse_value(int depth)
    {
        if (depth > deepest) return std::nullopt;
        skip_space();
        if (at_ >= text_.size()) return std::nullopt;
        JsonValue value;
        // Kept from before take() moves the cursor, since it later tells true from false.
        const char c = text_[at_];
        if (take("null")) return value;
        if (take("true") || take("false")) {
            value.kind = JsonValue::Kind::boolean;
            value.boolean = c == 't';
            return value;
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::string;
            if (!parse_string(value.text)) return std::nullopt;
            return value;
        }
        if (c == '[') {
            ++at_;
            value.kind = JsonValue::Kind::array;
            skip_space();
            // The empty array is accepted only here. After a comma the loop demands another value,
            // so "[1,]" is refused.
            if (take("]")) return value;
            for (;;) {
                auto item = parse_value(depth + 1);
                if (!item) return std::nullopt;
                value.items.push_back(std::move(*item));
                skip_space();
                if (take("]")) return value;
                if (!take(",")) return std::nullopt;
            }
        }
        if (c == '{') {
            ++at_;
            value.kind = JsonValue::Kind::object;
            skip_space();
            if (take("}")) return value;
            for (;;) {
                skip_space();
                std::string name;
                // The quote is checked here because parse_string steps over its first character
                // without looking at it.
                if (at_ >= text_.size() || text_[at_] != '"' || !parse_string(name)) return std::nullopt;
                skip_space();
                if (!take(":")) return std::nullopt;
                auto member = parse_value(depth + 1);
                // emplace does not replace an existing name, so a repeated name makes the whole
                // document fail.
                if (!member || !value.members.emplace(name, std::move(*member)).second) return std::nullopt;
                skip_space();
                if (take("}")) return value;
                if (!take(",")) return std::nullopt;
            }
        }
        return parse_number();
    }

    std::optional<JsonValue> parse_number()
    {
        const std::size_t start = at_;
        auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
            return at_ > from;
        };
        take("-");
        // A leading zero ends the integer part: "01" yields 0, and the remaining 1 is refused by
        // whoever called.
        if (take("0")) {
        } else if (!digits()) {
            return std::nullopt;
        }
        if (take(".") && !digits()) return std::nullopt;
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (!take("+")) take("-");
            if (!digits()) return std::nullopt;
        }
        JsonValue value;
        value.kind = JsonValue::Kind::number;
        // The grammar is checked first because strtod alone would also take forms such as "inf" or
        // hexadecimal. The copy supplies the terminating null that a string_view lacks.
        value.number = std::strtod(std::string(text_.substr(start, at_ - start)).c_str(), nullptr);
        return value;
    }

    // A string from its opening quote; UTF-8 checked, escapes decoded.
    bool parse_string(std::string& out)
    {
        ++at_;
        while (at_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            // Raw control characters must be written as escapes.
            if (c < 0x20) return false;
            if (c == '\\') {
                if (++at_ >= text_.size()) return false;
                const char e = text_[at_++];
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    if (at_ + 4 > text_.size()) return false;
                    char* end = nullptr;
                    const std::string hex(text_.substr(at_, 4));
                    const unsigned long code = std::strtoul(hex.c_str(), &end, 16);
                    if (end != hex.c_str() + 4) return false;
                    at_ += 4;
                    // The code is written as one to three UTF-8 bytes. 0xE9 takes the middle
                    // branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else if (code < 0x800) {
                        out += static_cast<char>(0xC0 | code >> 6);
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    } else {
                        out += static_cast<char>(0xE0 | code >> 12);
                        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                    break;
                }
                default: return false;
                }
                continue;
            }
            // The lead byte tells the sequence's length. Continuation bytes, C0, C1 and everything
            // above F4 cannot start one and give 0, which fails below.
            const std::size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
            if (length == 0 || at_ + length > text_.size()) return false;
            for (std::size_t i = 1; i < length; ++i)
                if ((static_cast<unsigned char>(text_[at_ + i]) & 0xC0) != 0x80) return false;
            out.append(text_.substr(at_, length));
            at_ += length;
        }
        // The text ended before the closing quote. out may already hold part of the string, which
        // the callers discard.
        return false;
    }

    // Only a view: the caller's text must outlive the parser.
    std::string_view text_;
    // Never passes text_.size(), which substr relies on, as it throws for a start beyond the end.
    std::size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& name) const
{
    // One shared constant for every miss, so the returned reference stays valid. A value without
    // members also ends here, so looking up a name in a number or in a missing object is allowed.
    static const JsonValue none;
    const auto found = members.find(name);
    return found == members.end() ? none : found->second;
}

std::optional<JsonValue> parse_json(std::string_view document) { return Parser(document).document(); }

}  // namespace scan_test
