// The start of the benchmarks that drive the windows: one application and its
// three windows, as the program makes them, on the offscreen platform, in a
// fresh directory of their own so that no data file is found, with the
// message boxes silenced.
#pragma once

namespace bench_support {

// Runs the benchmarks given on the command line inside that application and
// returns the exit code. `name` names the temporary directory.
int run_with_forms(int argc, char** argv, const char* name);

}  // namespace bench_support
