// Figures set beside a baseline from the same run: after the benchmarks,
// belvo-bench prints each registered benchmark's time as a multiple of its
// baseline's (the median when there are repetitions), so that a figure
// means the same on a slow or a busy machine.
#pragma once

namespace bench {

// `name` against `baseline`, both as the benchmarks are reported (with
// their arguments: "BM_MemcpyFrame/1920/1080"). Returns true, for use in a
// static initialiser.
bool relative(const char* name, const char* baseline);

}  // namespace bench
