#pragma once

#include <optional>

#include <QString>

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
    friend bool operator==(const ScheduledItem&, const ScheduledItem&) = default;
};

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
