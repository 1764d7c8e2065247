#pragma once

namespace test_support {

// Tests run as root in CI, and root reads and writes any folder. While this object lives the
// calling thread gives up its right to override file permissions, so a file's or folder's mode
// bits hold for it (Linux; elsewhere it does nothing).
class WithoutFileOverride {
public:
    WithoutFileOverride();
    ~WithoutFileOverride();
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;

private:
    struct Saved;
    Saved* m_saved = nullptr;
};

} // namespace test_support
