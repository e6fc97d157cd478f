#pragma once

// A test fixture base that makes LPs on the LP library at one thread, with the logger, settings
// and task pool they borrow. `Base` is the GoogleTest base (a plain or a parameterised test).

#include "master/LpHighs.hpp"
#include "runtime/Exec.hpp"
#include "runtime/Logger.hpp"
#include "runtime/Settings.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace tarvek::testing {

template <typename Base = ::testing::Test>
class OneThreadLps : public Base {
protected:
    static Settings oneThread() {
        Settings settings;
        settings.NumThreads = 1;
        return settings;
    }

    std::unique_ptr<lp::LpHighs> makeLp() { return std::make_unique<lp::LpHighs>(logger_, settings_, exec_); }

    Settings settings_ = oneThread();
    Logger logger_{6, 6, ""};
    Exec exec_{logger_, settings_};
};

}  // namespace tarvek::testing
