// Linux: no privilege survives the switch to another account's identity.
// The check takes identities only with an effective uid of 0
// (MayTakeIdentities). The kernel empties the effective capability set as
// the effective uid leaves 0 and fills it from the permitted set as it comes
// back, but under the no-setuid-fixup security bit it does neither: the
// check then clears the set itself for the measurement, and raises it again
// before the way back, which needs CAP_SETUID.
#pragma once

// After the switch to another account's ids: clears the effective
// capability set where any is left, the permitted set kept for the way
// back. False when the set cannot be read or cleared, so that nothing may
// be measured with it.
bool ClearEffectiveCapabilities();

// Before the way back: the effective set as ClearEffectiveCapabilities
// found it; false when it cannot be raised again.
bool RestoreEffectiveCapabilities();
