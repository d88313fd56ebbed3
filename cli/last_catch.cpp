#include "cli/last_catch.h"

#include <exception>
#include <new>
#include <string>

namespace quelt {

int RunWithLastCatch(std::string_view who, const std::function<int()>& run, std::FILE* messages) {
    std::string what;
    try {
        return run();
    } catch (const std::bad_alloc&) {
        what = "out of memory";
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "an exception of an unknown type";
    }
    std::fprintf(messages, "%.*s: stopped by an unexpected failure: %s\n", static_cast<int>(who.size()),
                 who.data(), what.c_str());
    std::fflush(messages);
    return 1;
}

}  // namespace quelt
