// Linux: no privilege survives the switch to another account's identity.
// Taking a user's effective uid normally empties the effective capability
// set, but not under the no-setuid-fixup security bit, nor where the ids
// were taken by a process that is not root; the check then clears the set
// itself for the measurement.
#pragma once

// After the switch to another account's ids: clears the effective
// capability set where any is left, the permitted set kept for the way
// back. False when the set cannot be read or cleared, so that nothing may
// be measured with it.
bool ClearEffectiveCapabilities();

// Before the way back: the effective set as ClearEffectiveCapabilities
// found it; false when it cannot be raised again.
bool RestoreEffectiveCapabilities();
