#pragma once

// The refusal of a net fill's run, as the tests of what it reads from its mesh expect it.

#include <gtest/gtest.h>

#include <string>

#include "galvorn/core/input_error.h"
#include "galvorn/surface/net/net_fill.h"

namespace galvorn::net_measures {

/// Runs the fill: the text of the error it raises, which is to be 0x20002, or "" when it raises
/// none.
inline std::string TextOfTheRun(QelFrFNetFill& fill) {
  try {
    fill.Run();
  } catch (const QelFrFInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20002u);
    return error.what();
  }
  return "";
}

/// Runs the fill, which is to raise 0x20002 and hand out no patch: the text of the error.
inline std::string RefusalOfTheRun(QelFrFNetFill& fill) {
  const std::string message = TextOfTheRun(fill);
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(fill.GetNumberOfPatchesU(), 0);
  return message;
}

}  // namespace galvorn::net_measures
