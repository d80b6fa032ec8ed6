// Fault injection for the tests: BELVO_FAULTS lists platform services that
// are to fail, comma-separated, for example
//   BELVO_FAULTS=registerbgidriver   BELVO_FAULTS=malloc:1,gettext
// "name:N" fails only the N-th call (1-based); a bare name fails every call.
// The list is read at the first call after the start or a platform::reset(),
// which also forgets the counts.
#pragma once

namespace platform {

// True when this call of the named service is to fail. Counts the calls.
bool fault(const char* name);

// Forgets the rules and the counts (platform::reset()).
void reset_faults();

}  // namespace platform
