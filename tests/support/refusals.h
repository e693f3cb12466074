#pragma once

#include <gtest/gtest.h>

#include <string>

#include "galvorn/platform/base/error.h"

namespace galvorn {

/// What a `QelFrFOpeInputError` 0x20008 gives: the argument it names, and its value with the bound
/// it broke.
struct Refusal {
  std::string argument, detail;
};

/// Runs the action and answers its `QelFrFOpeInputError` 0x20008, or two empty texts when it
/// raises nothing. Another code fails the test; another error passes to the caller.
template <class Action>
Refusal RefusalOf(Action action) {
  try {
    action();
  } catch (const QelFrFOpeInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20008u) << error.what();
    const int count = error.GetNbParameters();
    return {count >= 1 ? error.GetParameter(1) : "", count >= 2 ? error.GetParameter(2) : ""};
  }
  return {};
}

/// The argument that the action's refusal names, or "" when it raises nothing.
template <class Action>
std::string RefusedArgument(Action action) {
  return RefusalOf(action).argument;
}

}  // namespace galvorn
