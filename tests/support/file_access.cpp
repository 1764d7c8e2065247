/*
 * Drops two capabilities from the calling thread on construction and restores the saved sets on
 * destruction, which must therefore happen on the same thread.
 */
#include "support/file_access.h"

#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace test_support {

struct WithoutFileOverride::Saved {
#if defined(Q_OS_LINUX)
    __user_cap_header_struct header{};
    // Version 3 passes each 64-bit set as two 32-bit halves.
    __user_cap_data_struct data[2]{};
#endif
};

WithoutFileOverride::WithoutFileOverride() {
#if defined(Q_OS_LINUX)
    auto* saved = new Saved;
    saved->header.version = _LINUX_CAPABILITY_VERSION_3;
    saved->header.pid = 0;
    if (syscall(SYS_capget, &saved->header, saved->data) != 0) {
        delete saved;
        return;
    }
    __user_cap_data_struct reduced[2] = {saved->data[0], saved->data[1]};
    // The permitted bits stay, which lets the destructor raise the effective ones again.
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    if (syscall(SYS_capset, &saved->header, reduced) != 0) {
        delete saved;
        return;
    }
    // Stays null after a failed call, so the destructor then restores nothing.
    m_saved = saved;
#endif
}

WithoutFileOverride::~WithoutFileOverride() {
#if defined(Q_OS_LINUX)
    if (m_saved)
        syscall(SYS_capset, &m_saved->header, m_saved->data);
#endif
    delete m_saved;
}

} // namespace test_support
