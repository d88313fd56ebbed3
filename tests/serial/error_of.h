#pragma once
// The message of the CommError a call throws; empty when it throws none.

#include <string>

#include "serial/comm_error.h"

namespace quelt::test {

template <typename Call>
std::string ErrorOf(Call call) {
    try {
        call();
    } catch (const CommError& e) {
        return e.what();
    }
    return "";
}

}  // namespace quelt::test
