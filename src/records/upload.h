#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

// The words in which an upload's outcome and Facebook's list of scheduled items travel between
// the Graph API client and the scheduler.
namespace records {

// Where Facebook lists a Page's scheduled items: feed posts (photos), videos, reels.
enum class Listing { Posts, Videos, Reels };

// One item that Facebook lists as scheduled for a Page.
struct ScheduledItem {
    QString id;                  // the id the upload returned for it
    qint64 scheduled_ts = 0;     // its publish time, Unix seconds
    std::optional<QString> text; // its message or description, when Facebook returns one
    // A feed post's attachments, when Facebook listed them: the ids of the media they show.
    std::optional<QStringList> media_ids;
    friend bool operator==(const ScheduledItem&, const ScheduledItem&) = default;
};

// What Facebook holds of one video or reel, looked up by its id.
struct VideoState {
    QString id;
    QString video_status;   // status.video_status: "upload_complete", "processing", "ready", ...
    QString uploading;      // the status of each phase: "not_started", "in_progress",
    QString processing;     // "complete", "error"
    QString publishing;     //
    QString publish_status; // publishing_phase.publish_status: "scheduled", "published", ...
    std::optional<qint64> publish_time; // publishing_phase.publish_time, Unix seconds
    std::optional<QString> description;
    QString error; // the first error message any phase gives, empty when none
    friend bool operator==(const VideoState&, const VideoState&) = default;
};

// Why a lookup by id gave nothing: Facebook said the object does not exist, or it could not be
// asked (`text` says why).
struct LookupFailure {
    QString text;
    bool not_found = false;
    friend bool operator==(const LookupFailure&, const LookupFailure&) = default;
};

// Told the id Facebook gave an upload's media before the post itself is asked for: the
// unpublished photo of a feed post, the video of a reel.
using MediaIdSink = std::function<void(const QString& media_id)>;

// What a failed upload means for its item.
enum class UploadFault {
    Refused,           // Facebook refused the item itself: it gets a "failed" row
    Passing,           // no answer, a server fault or a rate limit: the same item is tried again
    ConnectionExpired, // the Page's token is invalid or expired: the run stops
    FileUnreadable,    // the media file could not be read: the item is skipped
};

struct UploadFailure {
    QString text; // the error text, never holding the token
    UploadFault fault = UploadFault::Refused;
    // Facebook may have created the scheduled post although the request failed (a time-out after
    // the request went out, a server fault, on the step that creates the post).
    bool may_have_posted = false;
    friend bool operator==(const UploadFailure&, const UploadFailure&) = default;
};

} // namespace records
