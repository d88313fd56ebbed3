// The last catch of the program: whatever a run throws ends it with one message and status 1.

#include "cli/last_catch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "encoding/failure.h"

namespace quelt {
namespace {

struct Caught {
    int status;
    std::string messages;
};

Caught RunCaught(const std::function<int()>& run) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* messages = ::open_memstream(&text, &size);
    const int status = RunWithLastCatch("quelt scale", run, messages);
    std::fclose(messages);
    Caught caught{status, std::string(text, size)};
    std::free(text);
    return caught;
}

TEST(RunWithLastCatch, AnExceptionBecomesOneMessageAndStatus1) {
    struct Case {
        std::function<int()> run;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[]() -> int { throw std::runtime_error("basic_filebuf::underflow error reading the file"); },
         "quelt scale: stopped by an unexpected failure: basic_filebuf::underflow error reading the file\n"},
        {[]() -> int { throw std::bad_alloc(); },
         "quelt scale: stopped by an unexpected failure: out of memory\n"},
        {[]() -> int { throw Failure("/dev/ttyUSB0", "device lost"); },
         "quelt scale: stopped by an unexpected failure: /dev/ttyUSB0: device lost\n"},
        {[]() -> int { throw 42; },
         "quelt scale: stopped by an unexpected failure: an exception of an unknown type\n"},
    };
    for (const Case& c : cases) {
        const Caught caught = RunCaught(c.run);
        EXPECT_EQ(caught.status, 1);
        EXPECT_EQ(caught.messages, c.message);
    }
}

TEST(RunWithLastCatch, ARunThatReturnsKeepsItsStatusAndSaysNothing) {
    for (int status : {0, 1, 2}) {
        const Caught caught = RunCaught([status] { return status; });
        EXPECT_EQ(caught.status, status);
        EXPECT_EQ(caught.messages, "");
    }
}

}  // namespace
}  // namespace quelt
