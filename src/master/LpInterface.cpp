#include "master/LpInterface.hpp"

namespace tarvek::lp {

LpInterface::~LpInterface() = default;

void LpInterface::switchToPDLP(double, int) {}

void LpInterface::switchToBarrier(int) {}

bool LpInterface::isPDLP() { return false; }

bool LpInterface::isLastStatusUnbounded() { return false; }

bool LpInterface::isLastStatusTimeLimit() { return false; }

}  // namespace tarvek::lp
