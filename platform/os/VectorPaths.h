#pragma once

// Whether the fast paths written in the processor's vector instructions may run. Each has a
// plain path beside it for processors without them; forcing the plain paths lets the tests run
// those on machines that have the instructions too. QYR_SCALAR=1 in the environment forces them
// from the start.
namespace qyr::os {

// AVX2 is there and the plain paths are not forced.
bool UseAvx2();
// The plain paths from now on (true), or the processor's choice again (false).
void ForceScalar(bool on);
bool ScalarForced();

} // namespace qyr::os
