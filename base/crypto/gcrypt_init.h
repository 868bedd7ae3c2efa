// One-time set-up of libgcrypt, which serves SHA-256, HMAC, scrypt's PBKDF2 step and Ed25519 on both
// targets. Every function in base/crypto calls `ensure_gcrypt()` before its first libgcrypt call;
// other code that calls libgcrypt directly must do the same.
#pragma once

namespace selk::base {

// Initialises libgcrypt exactly once per process (version check, no secure memory, initialisation
// finished). Any thread may call it at any time, also concurrently; later calls cost one atomic load.
// A libgcrypt older than the headers it was built against stops the program.
void ensure_gcrypt();

}  // namespace selk::base
