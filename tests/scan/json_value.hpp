// A JSON document read back into values, strictly (RFC 8259, valid UTF-8 in strings), for the
// tests and the fuzz target that check what tapescan prints as JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scan_test {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;                           // a string's value, decoded
    std::vector<JsonValue> items;               // an array's
    std::map<std::string, JsonValue> members;   // an object's (a name given twice is refused)

    bool has(const std::string& name) const { return members.count(name) != 0; }
    // The member of that name; a null value when there is none.
    const JsonValue& operator[](const std::string& name) const;
};

// The value of the whole document (white space around it allowed); none when it is not valid JSON.
std::optional<JsonValue> parse_json(std::string_view document);

}  // namespace scan_test
