#pragma once

// The refusal of a net fill's run, as the tests of the modes it reads its mesh by expect it.

#include <gtest/gtest.h>

#include <string>

#include "galvorn/core/input_error.h"
#include "galvorn/surface/net/net_fill.h"

namespace galvorn::net_measures {

/// Runs the fill, which is to raise 0x20002 and hand out no patch: the text of the error, or ""
/// when it raised none.
inline std::string RefusalOfTheRun(QelFrFNetFill& fill) {
  std::string message;
  try {
    fill.Run();
  } catch (const QelFrFInputError& error) {
    EXPECT_EQ(error.GetId(), 0x20002u);
    message = error.what();
  }
  EXPECT_EQ(fill.GetNumberOfPatchesU(), 0);
  return message;
}

}  // namespace galvorn::net_measures
