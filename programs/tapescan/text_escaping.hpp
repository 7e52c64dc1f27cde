// Names and other text put into JSON and SVG documents, which must be valid UTF-8 and hold no
// control characters raw; a file name may be any bytes.
#pragma once

#include <string>
#include <string_view>

namespace tapescan {

// text with every byte that does not belong to a valid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// text as a JSON string, quotes included: valid UTF-8, with quotes, backslashes and control
// characters escaped.
std::string json_string(std::string_view text);

// text for an XML element or attribute: valid UTF-8, with the five markup characters as entities
// and the control characters XML does not allow replaced by U+FFFD.
std::string xml_text(std::string_view text);

}  // namespace tapescan
