#include "database/token_seal.h"

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <sodium.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <qt6keychain/keychain.h>

#include "database/database.h"

namespace database::detail {
namespace {

using Key = std::array<unsigned char, 32>;

const QString SERVICE = QStringLiteral("Tandrel");
const QString KEY_NAME = QStringLiteral("page-token-master-key");
constexpr auto NONCE_BYTES = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr auto TAG_BYTES = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_aead_xchacha20poly1305_ietf_KEYBYTES == sizeof(Key));

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::NoError;
    QString error_text;
    QByteArray data;
};

// The one thread that talks to the credential store. Created on first need from whichever thread
// needs it; stopped when the application object goes away.
class KeychainThread {
public:
    static KeychainThread* get() {
        std::lock_guard lock(s_mutex);
        if (s_stopped || !QCoreApplication::instance())
            return nullptr;
        if (!s_instance) {
            s_instance = new KeychainThread;
            qAddPostRoutine(&KeychainThread::stop);
        }
        return s_instance;
    }

    // Runs `task` on the keychain thread and waits for its outcome. The task bounds its own job
    // with the time-out; the extra margin here only guards against a thread that never gets to it.
    template <class Task> JobOutcome run(Task task) {
        auto promise = std::make_shared<std::promise<JobOutcome>>();
        auto future = promise->get_future();
        QMetaObject::invokeMethod(
            m_context, [promise, task] { promise->set_value(task()); }, Qt::QueuedConnection);
        const auto limit = std::chrono::seconds(CREDENTIAL_STORE_TIMEOUT_S + 5);
        if (future.wait_for(limit) != std::future_status::ready)
            return {};
        try {
            return future.get();
        } catch (const std::future_error&) {
            // The thread was stopped with the task still queued: the program is ending.
            return {};
        }
    }

private:
    KeychainThread() {
        m_thread.setObjectName(QStringLiteral("credential store"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }

    static void stop() {
        std::lock_guard lock(s_mutex);
        s_stopped = true;
        if (!s_instance)
            return;
        s_instance->m_thread.quit();
        // A job that hangs in the store must not hold up the end of the program; the thread
        // object is then left behind on purpose.
        if (s_instance->m_thread.wait(2000))
            delete s_instance;
        s_instance = nullptr;
    }

    QThread m_thread;
    QObject* m_context = nullptr;

    static inline std::mutex s_mutex;
    static inline KeychainThread* s_instance = nullptr;
    static inline bool s_stopped = false;
};

// Runs one job to its end or its time-out. Called on the keychain thread only.
JobOutcome run_job(QKeychain::Job* job) {
    JobOutcome outcome;
    job->setAutoDelete(false);
    job->setKey(KEY_NAME);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job*) {
        outcome.finished = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(CREDENTIAL_STORE_TIMEOUT_S * 1000);
    job->start();
    loop.exec();
    if (!outcome.finished) {
        // The store still owns the request: let the job go when it finally answers, since the
        // store's callback may still reach it.
        QObject::disconnect(job, nullptr, &loop, nullptr);
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        return outcome;
    }
    outcome.error = job->error();
    outcome.error_text = job->errorString();
    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(job))
        outcome.data = read->binaryData();
    delete job;
    return outcome;
}

QString outcome_problem(const JobOutcome& outcome) {
    if (!outcome.finished)
        return QStringLiteral("it did not answer within %1 seconds")
            .arg(CREDENTIAL_STORE_TIMEOUT_S);
    const QString text = outcome.error_text.trimmed();
    return text.isEmpty() ? QStringLiteral("error %1").arg(int(outcome.error)) : text;
}

// `what` says why; `purpose` what the store was needed for.
[[noreturn]] void throw_store_error(const char* purpose, const QString& what) {
    throw CredentialStoreError(
        QStringLiteral("The system credential store could not be used to %1 the page token: %2")
            .arg(QLatin1String(purpose), what)
            .toStdString());
}

const char* const PROTECT = "protect";
const char* const READ = "read";

struct KeyCache {
    std::mutex mutex;
    std::optional<Key> key;
};

KeyCache& key_cache() {
    static KeyCache cache;
    return cache;
}

void ensure_sodium() {
    static const int rc = sodium_init();
    if (rc < 0)
        throw CredentialStoreError("The encryption library could not be initialised");
}

std::optional<Key> key_from(const QByteArray& data) {
    if (data.size() != qsizetype(sizeof(Key)))
        return std::nullopt;
    Key key;
    std::memcpy(key.data(), data.constData(), key.size());
    return key;
}

// The master key, fetched once and then held. A missing key is created only when `may_create`;
// otherwise, and for any failure of the store, CredentialStoreError names `purpose`.
Key master_key(const char* purpose, bool may_create) {
    ensure_sodium();
    KeyCache& cache = key_cache();
    std::lock_guard lock(cache.mutex);
    if (cache.key)
        return *cache.key;

    KeychainThread* thread = KeychainThread::get();
    if (!thread)
        throw_store_error(purpose, QStringLiteral("the application is not running"));

    const JobOutcome read =
        thread->run([] { return run_job(new QKeychain::ReadPasswordJob(SERVICE)); });
    if (read.finished && read.error == QKeychain::NoError) {
        if (auto key = key_from(read.data)) {
            cache.key = key;
            return *cache.key;
        }
    }
    // A locked store answers a read with "not found" as well: only the caller, who knows
    // whether any sealed value exists, can tell a missing key from a hidden one.
    const bool missing = read.finished && (read.error == QKeychain::EntryNotFound ||
                                           read.error == QKeychain::NoError);
    if (!missing)
        throw_store_error(purpose, outcome_problem(read));
    if (!may_create)
        throw_store_error(purpose,
                          QStringLiteral("it is locked or was reset (the key that protects the "
                                         "page tokens was not found)"));

    Key fresh;
    randombytes_buf(fresh.data(), fresh.size());
    const QByteArray bytes(reinterpret_cast<const char*>(fresh.data()), qsizetype(fresh.size()));
    const JobOutcome write = thread->run([bytes] {
        auto* job = new QKeychain::WritePasswordJob(SERVICE);
        job->setBinaryData(bytes);
        return run_job(job);
    });
    if (!write.finished || write.error != QKeychain::NoError)
        throw_store_error(purpose, outcome_problem(write));

    // Another process may have created its key at the same moment: whichever is stored now is
    // the one every process will use.
    const JobOutcome check =
        thread->run([] { return run_job(new QKeychain::ReadPasswordJob(SERVICE)); });
    const auto stored =
        check.finished && check.error == QKeychain::NoError ? key_from(check.data) : std::nullopt;
    cache.key = stored ? *stored : fresh;
    sodium_memzero(fresh.data(), fresh.size());
    return *cache.key;
}

} // namespace

bool is_sealed(const QString& stored) {
    return stored.startsWith(QLatin1String(SEALED_MARKER));
}

QString seal_token(const QString& token, bool may_create_key) {
    const Key key = master_key(PROTECT, may_create_key);
    const QByteArray plain = token.toUtf8();
    QByteArray sealed(qsizetype(NONCE_BYTES + plain.size() + TAG_BYTES), Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    randombytes_buf(nonce, NONCE_BYTES);
    unsigned long long cipher_len = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + NONCE_BYTES, &cipher_len, reinterpret_cast<const unsigned char*>(plain.constData()),
        plain.size(), nullptr, 0, nullptr, nonce, key.data());
    return QLatin1String(SEALED_MARKER) + QString::fromLatin1(sealed.toBase64());
}

QString unseal(const QString& stored) {
    if (!is_sealed(stored))
        return stored;
    const Key key = master_key(READ, false);
    const auto unopenable = [] {
        throw_store_error(READ, QStringLiteral("the stored token does not open with the key it "
                                               "holds; reconnect the Page"));
    };
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(qsizetype(sizeof(SEALED_MARKER) - 1)).toLatin1(),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < qsizetype(NONCE_BYTES + TAG_BYTES))
        unopenable();
    const QByteArray& bytes = decoded.decoded;
    const auto* nonce = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype cipher_size = bytes.size() - qsizetype(NONCE_BYTES);
    QByteArray plain(cipher_size - qsizetype(TAG_BYTES), Qt::Uninitialized);
    unsigned long long plain_len = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(plain.data()),
                                                   &plain_len, nullptr, nonce + NONCE_BYTES,
                                                   cipher_size, nullptr, 0, nonce, key.data()) != 0)
        unopenable();
    return QString::fromUtf8(plain.constData(), qsizetype(plain_len));
}

} // namespace database::detail
