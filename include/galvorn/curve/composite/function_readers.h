#pragma once

#include "galvorn/platform/numerics/function/function_general.h"

namespace galvorn {

/// The reader of a type of streamed function of the operators; null for an unknown type. The
/// platform asks for it when it meets the tag `QelMathFunctionDomainType_GalvornOperators`.
extern "C" QelMathFunctionReader QelGetFunctionXUnStreamFrF(short type);

/// Enters a reader in that table. Safe in static initialisers; the answer is always true, to
/// initialise a constant with.
bool QelRegisterFunctionXReader(short type, QelMathFunctionReader reader);

}  // namespace galvorn
