// The JavaScript face of the library for the web page.
#include <emscripten/bind.h>

#include <string>

namespace {

std::string version() { return TURBOTAPE_VERSION; }

}  // namespace

EMSCRIPTEN_BINDINGS(turbotape)
{
    emscripten::function("version", &version);
}
