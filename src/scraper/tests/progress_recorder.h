#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "common/seams.h"
#include "scraper/scrape.h"

// Test helpers shared by the three scraper test suites.
namespace scraper_test {

struct Message {
    QString text;
    int current = 0;
    int total = 0;
    bool done = false;

    friend bool operator==(const Message&, const Message&) = default;
};

inline char* toString(const Message& m) {
    return qstrdup(QStringLiteral("(%1, %2, %3, %4)")
                       .arg(m.text, QString::number(m.current), QString::number(m.total),
                            m.done ? QStringLiteral("done") : QStringLiteral("open"))
                       .toUtf8()
                       .constData());
}

// Records every progress message of a run, in order.
struct ProgressRecorder {
    QList<Message> messages;

    scraper::ProgressCallback callback() {
        return [this](const QString& text, int current, int total, bool done) {
            messages.append({text, current, total, done});
        };
    }
    scraper::ListingProgress listing() {
        return [this](const QString& text, int found, bool done) {
            messages.append({text, found, -1, done});
        };
    }
    QStringList texts() const {
        QStringList out;
        for (const Message& m : messages)
            out.append(m.text);
        return out;
    }
};

// Records the pauses asked for through the seam instead of sleeping, for as long as it lives.
struct PauseRecorder {
    QList<double> pauses;
    PauseRecorder() {
        common::set_sleep_function([this](double seconds) { pauses.append(seconds); });
    }
    ~PauseRecorder() { common::set_sleep_function({}); }
    PauseRecorder(const PauseRecorder&) = delete;
    PauseRecorder& operator=(const PauseRecorder&) = delete;
};

} // namespace scraper_test

namespace scraper {
// Readable failures in QCOMPARE.
inline char* toString(const DownloadResult& r) {
    return qstrdup(QStringLiteral("{downloaded %1, skipped %2, failed %3}")
                       .arg(r.downloaded)
                       .arg(r.skipped)
                       .arg(r.failed)
                       .toUtf8()
                       .constData());
}
inline char* toString(const ScrapeItem& item) {
    return qstrdup(QStringLiteral("(%1, %2)").arg(item.url, item.title).toUtf8().constData());
}
} // namespace scraper
