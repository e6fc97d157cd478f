#pragma once

#include <gtest/gtest.h>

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

}  // namespace tarvek::test
