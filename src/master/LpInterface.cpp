#include "master/LpInterface.hpp"

#include <string>

namespace tarvek::lp {

LpInterface::~LpInterface() = default;

void LpInterface::switchToPDLP(double, int) {}

void LpInterface::switchToBarrier(int) {}

bool LpInterface::isPDLP() { return false; }

bool LpInterface::isLastStatusUnbounded() { return false; }

std::string LpInterface::getLastLpStatusText() { return std::to_string(getLastLpStatus()); }

bool LpInterface::isLastStatusTimeLimit() { return false; }

bool LpInterface::setMipWatcher(MipWatcher) { return false; }

}  // namespace tarvek::lp
