#pragma once

// The six resource configurations as a GoogleTest type list, named by configuration.

#include "labeling/labels/ResourceConfiguration.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarvek {

using AllConfigurations = ::testing::Types<VE, VE_S, VE_GV, VE_GV_S, General, General_S>;

struct ConfigurationName {
    template <class Config>
    static std::string GetName(int) {
        return std::string(Config::kName);
    }
};

}  // namespace tarvek
