#pragma once

// The two corrections that make the net fill's first bipar C2 across its inner C0 knots: the C0
// positions along u (the profiles) and the C0 rows along v (the guides). Calling order: construct,
// set the weights and `_KnotReference`, `Run`, take the patch, `Reset`.

#include "surface/net/fill/c2_global_correction.h"
#include "surface/net/fill/c2_local_correction.h"
