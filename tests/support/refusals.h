#pragma once

#include <gtest/gtest.h>

#include <string>

#include "galvorn/platform/base/error.h"

namespace galvorn {

/// Runs the action and answers the argument that its `QelFrFOpeInputError` 0x20008 names, or ""
/// when it raises nothing. Another code fails the test; another error passes to the caller.
template <class Action>
std::string RefusedArgument(Action action) {
  try {
    action();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
    return error.GetNbParameters() >= 1 ? std::string(error.GetParameter(1)) : std::string();
  }
  return std::string();
}

}  // namespace galvorn
