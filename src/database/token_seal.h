#pragma once

#include <array>
#include <optional>

#include <QString>

// Page tokens at rest. One random 256-bit master key lives in the platform credential store
// (service "Tandrel"); it is read once per process and then held in memory, so reading any
// number of Pages costs at most one credential-store round trip. Each token is sealed locally with
// XChaCha20-Poly1305 under a fresh random nonce and stored as SEALED_MARKER followed by the base64
// of nonce and ciphertext. A stored value without the marker is a token from before sealing and is
// read as the token itself.
//
// Thread-safe: any thread may be the first to need the key. The credential store is only ever
// driven from one private thread with its own event loop, because its client library queues its
// jobs on whichever thread first used it.
namespace database::detail {

inline constexpr char SEALED_MARKER[] = "tandrel-sealed:v1:";
// Seconds one credential-store request may take before it counts as unreachable.
inline constexpr int CREDENTIAL_STORE_TIMEOUT_S = 30;

bool is_sealed(const QString& stored);

// The value to store for `token`. Creates the master key on first need. Throws
// CredentialStoreError (naming the credential store, never the token) when the store cannot be
// reached or refuses the request; nothing is stored then.
QString seal_token(const QString& token);

// Unseals stored values, asking for the master key only when the first sealed value is met and
// at most once per reader. A sealed value that cannot be unsealed (no key, a damaged value, a
// value sealed under another key) reads as empty text.
class TokenReader {
public:
    QString unseal(const QString& stored);

private:
    bool m_key_requested = false;
    std::optional<std::array<unsigned char, 32>> m_key;
};

} // namespace database::detail
