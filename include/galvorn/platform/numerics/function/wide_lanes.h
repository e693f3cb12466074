#pragma once

/// Code that works on four doubles a register (the 256-bit registers of the newer x86-64
/// processors) is built beside the code that every processor of its kind runs, and chosen at run
/// time by `QelMathHasWideLanes`. A function holding such code is marked
/// `GALVORN_WIDE_LANES_TARGET`. On other processors the mark is empty and the answer false, so that
/// the same code builds there and is never chosen: callers fall back to their two-wide path, which
/// gives the same bits.
#if defined(__x86_64__) || defined(__i386__)
#define GALVORN_WIDE_LANES_TARGET __attribute__((target("avx2")))
#else
#define GALVORN_WIDE_LANES_TARGET
#endif

namespace galvorn {

/// Whether the processor has the wider registers and the system saves them; read once.
bool QelMathHasWideLanes();

}  // namespace galvorn
