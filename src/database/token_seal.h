#pragma once

#include <QString>

// Page tokens at rest. One random 256-bit master key lives in the platform credential store
// (service "Tandrel"); it is read on first use and then held in memory, so unsealing any number
// of tokens costs at most one credential-store round trip, and listing Pages costs none. Each token
// is sealed locally with XChaCha20-Poly1305 under a fresh random nonce and stored as SEALED_MARKER
// followed by the base64 of nonce and ciphertext. A stored value without the marker is a token from
// before sealing and is read as the token itself.
//
// Thread-safe: any thread may be the first to need the key. The credential store is only ever
// driven from one private thread with its own event loop, because its client library queues its
// jobs on whichever thread first used it.
namespace database::detail {

inline constexpr char SEALED_MARKER[] = "tandrel-sealed:v1:";
// Seconds one credential-store request may take before it counts as unreachable.
inline constexpr int CREDENTIAL_STORE_TIMEOUT_S = 30;

bool is_sealed(const QString& stored);

// The value to store for `token`. Creates the master key when the store has none, but only when
// `may_create_key` says that no sealed value exists: with sealed values in the database, a store
// that answers "not found" is locked or was reset, and a new key would make every sealed token
// unreadable for good. Throws CredentialStoreError (naming the credential store, never the token)
// when the store cannot be reached or refuses the request; nothing is stored then.
QString seal_token(const QString& token, bool may_create_key);

// The usable token for a stored value: a value without the marker is returned as it is; a sealed
// one is opened with the master key, which is asked for on first need and never created here.
// Throws CredentialStoreError when the store is locked, absent, reset or does not answer, and
// when the value cannot be opened with the key it holds (damaged, or sealed under another key).
QString unseal(const QString& stored);

} // namespace database::detail
