#pragma once

#include <optional>
#include <utility>

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "records/modes.h"

// The records every layer passes around: a Page with its settings, its daily post times and its
// post-log rows. Plain values, no behaviour.
namespace records {

// One daily post time on the 24-hour clock.
struct PostTime {
    int hour = 0;   // 0..23
    int minute = 0; // 0..59
    friend bool operator==(const PostTime&, const PostTime&) = default;
};

// A Page's token as the database holds it: sealed, or a plain token stored before sealing
// existed. It is not a usable token and does not turn into text: database::unseal_token gives the
// usable token, and fails when the credential store cannot be used.
class StoredToken {
public:
    StoredToken() = default;
    explicit StoredToken(QString stored) : m_stored(std::move(stored)) {}

    // The text of the `page_token` column.
    const QString& stored() const { return m_stored; }
    bool isEmpty() const { return m_stored.isEmpty(); }
    friend bool operator==(const StoredToken&, const StoredToken&) = default;

private:
    QString m_stored;
};

// One row of `pages`. `post_times` is the stored JSON.
struct Page {
    qint64 id = 0;
    QString name;
    QString fb_page_id;
    StoredToken page_token;
    QString image_folder;
    QString caption_mode = caption_mode::AUTO;
    QString post_times = QStringLiteral("[[11,45],[20,30]]");
    QString timezone = QStringLiteral("America/New_York");
    std::optional<QString> start_date;
    qint64 days_out = 45;
    qint64 batch_size = 30;
    QString media_mode = media_mode::PHOTOS;
};

// One row of `post_log`: one attempt to schedule one file for one Page.
struct PostLogEntry {
    qint64 id = 0;
    qint64 page_id = 0;
    QString image_filename;
    std::optional<QString> caption;
    QString scheduled_time; // ISO 8601 with offset, e.g. 2024-05-01T11:45:00-04:00
    std::optional<QString> fb_post_id;
    QString status;     // post_status::SCHEDULED, FAILED or PENDING
    QString created_at; // UTC, "YYYY-MM-DD HH:MM:SS"

    // While the row is pending, what its upload got to. `media_id` is the id Facebook gave the
    // media before the post itself was asked for (the unpublished photo of a feed post, the
    // video of a reel). `request_sent_at` is when the latest upload attempt began and
    // `request_ended_at` when it ended without an answer that settled the row; no end while the
    // attempt is under way (or its program died during it). Read only with the pending rows.
    std::optional<QString> media_id;
    QDateTime request_sent_at;
    QDateTime request_ended_at;
};

} // namespace records

Q_DECLARE_METATYPE(records::PostTime)
Q_DECLARE_METATYPE(QList<records::PostTime>)
