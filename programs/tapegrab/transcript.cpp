/*
 * Formats messages and sends them to standard output or, in JSON mode, keeps only the problems for
 * the document. print() drops its line in that mode, while problem() stores the text without its
 * line ends until take_problems() collects it.
 */
#include "tapegrab/transcript.hpp"

#include "common/terminal_text.hpp"

#include <cstdarg>
#include <cstdio>

namespace tapegrab {

namespace {

std::string formatted(const char* format, std::va_list arguments)
{
    // The measuring pass uses up a copy, because a va_list cannot be walked twice.
    std::va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0) return {};
    // One byte more than the length, for the zero vsnprintf writes; the resize below drops it.
    std::string text(std::size_t(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(std::size_t(length));
    return text;
}

}  // namespace

void Transcript::print(const char* format, ...)
{
    if (json_) return;
    std::va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
}

void Transcript::problem(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::string text = formatted(format, arguments);
    va_end(arguments);
    if (!json_) {
        std::fputs(text.c_str(), stdout);
        return;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    problems_.push_back(std::move(text));
}

std::vector<std::string> Transcript::take_problems()
{
    std::vector<std::string> taken;
    // The swap also empties the kept list, so no problem is handed out twice.
    taken.swap(problems_);
    return taken;
}

std::string Transcript::c64_name(const turbotape::C64Name& name) const
{
    return terminal_ ? programs::escape_control_characters(name.text()) : name.text();
}

}  // namespace tapegrab
