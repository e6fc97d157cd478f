#include "instance/GraphInstance.hpp"

#include <gtest/gtest.h>
