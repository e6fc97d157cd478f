#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tarvek::test {

// Expects `f` to throw exactly an `E` (or a type derived from it) whose
// message is `message`.
template <class E, class F>
void expectThrow(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "expected an exception: " << message;
    } catch (const E& e) {
        EXPECT_EQ(std::string(e.what()), message);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "unexpected exception type, message: " << e.what();
    }
}

// The standard exception a table row expects, for tables whose rows expect different ones.
enum class ErrorKind { Logic, InvalidArgument, OutOfRange, Domain };

// expectThrow with the exception type of `kind`.
template <class F>
void expectThrow(ErrorKind kind, F&& f, const std::string& message) {
    switch (kind) {
        case ErrorKind::Logic:
            expectThrow<std::logic_error>(f, message);
            break;
        case ErrorKind::InvalidArgument:
            expectThrow<std::invalid_argument>(f, message);
            break;
        case ErrorKind::OutOfRange:
            expectThrow<std::out_of_range>(f, message);
            break;
        case ErrorKind::Domain:
            expectThrow<std::domain_error>(f, message);
            break;
    }
}

}  // namespace tarvek::test
