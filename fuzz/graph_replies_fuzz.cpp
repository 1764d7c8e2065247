// Graph API replies as each step of a post, each token check and each page of a list of scheduled
// items reads them. The photo id comes back in the feed post's attachment exactly as it was sent,
// error texts quote whole characters of the reply, and a failed step tells the scheduler what the
// reply said: which step, its status, and a server fault never taken for a refusal of the item.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringView>

#include "common/text.h"
#include "facebook_api/facebook_api.h"
#include "fuzz_reply.h"

namespace {

using facebook_api::PostFailure;
using facebook_api::Step;

// A QString may hold half a surrogate pair, which is what a cut by UTF-16 units leaves: an emoji
// stored as D83D DE00 and cut in the middle ends in a lone D83D. The step argument is the sentence
// printed on failure, not a Step value.
void check_text(const QString& text, const char* step) {
    fuzz::require(QStringView(text).isValidUtf16(), step, text);
}

// What every failed step says of a reply that arrived whole.
void check_failure(const PostFailure& failure, const http::Response& response, Step step) {
    check_text(failure.text, "a step's error is whole text");
    fuzz::require(failure.step == step, "a failure names its step", failure.text);
    // fuzz::received only builds replies that arrived whole, so complete_reply must be set on each
    // failure that reaches this check.
    fuzz::require(failure.complete_reply && failure.http_status == response.status,
                  "a failure keeps the reply's status", failure.text);
    // The fault is worked out from the failure alone, so the step and status checked above are
    // what it has to go on. A 503 or a 429 may not end as Refused, whatever the body says.
    const records::UploadFault fault = facebook_api::fault_of(failure);
    if (response.status >= 500 || response.status == 429)
        fuzz::require(fault != records::UploadFault::Refused,
                      "a server fault or a rate limit is no refusal of the item", failure.text);
    const bool creates_post =
        step == Step::FeedPost || step == Step::VideoUpload || step == Step::ReelFinish;
    // The rule runs one way: a passing fault at one of these three steps need not be reported as
    // possibly posted, but a photo upload, reel start or reel upload never may be.
    if (facebook_api::may_have_posted(failure))
        fuzz::require(creates_post && fault == records::UploadFault::Passing,
                      "only a passing fault of the step that creates the post may have posted",
                      failure.text);
}

// A success passes unchecked here, since each step gives a different type of value; the callers
// check the value where a property is known.
template <typename Value>
void check_step(const std::expected<Value, PostFailure>& result, const http::Response& response,
                Step step) {
    if (!result)
        check_failure(result.error(), response, step);
}

// A step that quotes an error reply: its prefix and the reply's first 300 characters.
void check_quoted(const facebook_api::PostResult& result, const http::Response& response,
                  const QString& prefix) {
    // A reply that is ok can still fail its step, for example for want of an id; that error text
    // has no fixed form to compare, so only check_failure looks at it.
    if (response.ok())
        return;
    // Must come before result.error() is read below: require aborts when the step wrongly
    // succeeded, so the error is known to exist there.
    fuzz::require(!result.has_value(), "a failed reply fails the step");
    // The body is quoted only when the status made the reply fail and there is a body. For the
    // feed post, a status failure with body "abc" must read "Feed post failed: abc"; with an empty
    // body the response's own error follows the prefix.
    const QString quoted = response.failure == http::Failure::Status && !response.body.isEmpty()
                               ? common::first_characters(QString::fromUtf8(response.body), 300)
                               : response.error;
    fuzz::require(result.error().text == prefix + quoted, "the step quotes the reply",
                  result.error().text);
}

// A round trip: the id read from the reply is written into the attachment, parsed back and
// compared.
void check_photo_id(const http::Response& response) {
    const auto photo_id = facebook_api::_uploaded_photo_id(response);
    check_step(photo_id, response, Step::PhotoUpload);
    if (!photo_id)
        return;
    // The id is whatever text the reply held, so a quote or backslash in it has to be escaped or
    // the parse below fails.
    const QString attached = facebook_api::_attached_media(*photo_id);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(attached.toUtf8(), &error);
    fuzz::require(error.error == QJsonParseError::NoError && doc.isObject(),
                  "the attachment is a JSON object", attached);
    const QJsonObject object = doc.object();
    // Exactly one key, so an id cannot add fields of its own to the object. The comparison also
    // needs a JSON string: the number 17 does not equal the id "17".
    fuzz::require(object.size() == 1 && object.value(QStringLiteral("media_fbid")) == *photo_id,
                  "the attachment holds the photo id as sent", attached);
}

void check_scheduled_page(const QJsonObject& reply) {
    // A missing data field, or one that is not an array, counts as zero, so the page must then
    // have no items.
    const qsizetype listed = reply.value(QStringLiteral("data")).toArray().size();
    for (const records::Listing listing :
         {records::Listing::Posts, records::Listing::Videos, records::Listing::Reels}) {
        // The same reply is read as all three kinds of listing, so each reader also meets items
        // shaped for the others.
        const facebook_api::ScheduledPage page = facebook_api::_scheduled_page(reply, listing);
        fuzz::require(page.items.size() <= listed, "a page lists no more items than it holds");
        for (const records::ScheduledItem& item : page.items) {
            fuzz::require(!item.id.isEmpty(), "a listed item has an id");
            check_text(item.id, "a listed id is whole text");
            if (item.text)
                check_text(*item.text, "a listed text is whole text");
            fuzz::require(listing == records::Listing::Posts || !item.media_ids,
                          "only feed posts name attached media");
            if (item.media_ids)
                for (const QString& id : *item.media_ids) {
                    fuzz::require(!id.isEmpty(), "an attached media id is not empty");
                    check_text(id, "an attached media id is whole text");
                }
        }
        // Checked one way only: a reply may carry a cursor without a next link, and after must
        // then be empty, but a next link does not oblige the page to give a cursor.
        if (!reply.value(QStringLiteral("paging")).toObject().contains(QStringLiteral("next")))
            fuzz::require(page.after.isEmpty(), "a page without a next one is the last");
    }
}

} // namespace

// One input is fed to every reader, whichever step its body suits, so a reply shaped for one step
// also tests how the others turn it down.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Reply reply = fuzz::split_status(fuzz::bytes(data, size));
    const http::Response call = fuzz::received(reply, facebook_api::CALL_OPTIONS);

    check_photo_id(call);

    const auto feed = facebook_api::_feed_post_id(call);
    check_step(feed, call, Step::FeedPost);
    check_quoted(feed, call, QStringLiteral("Feed post failed: "));
    if (feed)
        check_text(*feed, "a post id is whole text");

    const auto video = facebook_api::_uploaded_video_id(call);
    check_step(video, call, Step::VideoUpload);
    check_quoted(video, call, QStringLiteral("Video upload failed: "));

    // Only the step, status and text of a failed reel start are checked; its wording is not
    // compared with the reply as for the feed post.
    const auto reel = facebook_api::_reel_video_id(call);
    check_step(reel, call, Step::ReelStart);
    if (reel)
        fuzz::require(!reel->isEmpty(), "a reel start gives a video id");

    check_step(facebook_api::_reel_uploaded(call), call, Step::ReelUpload);

    // The second argument is a fixed video id handed to the reader beside the reply; a success is
    // not compared with it.
    const auto published = facebook_api::_published_reel_id(call, QStringLiteral("17"));
    check_step(published, call, Step::ReelFinish);
    check_quoted(published, call, QStringLiteral("Reel publish failed: "));

    const auto name = facebook_api::_page_name_reply(call);
    // Equality both ways: a reply that is ok must give a value even when it holds no name, and one
    // that is not ok must give an error.
    fuzz::require(name.has_value() == call.ok(), "a readable reply names the Page");

    if (call.ok())
        check_scheduled_page(call.json.object());

    // A lookup by id: the object of a readable reply; "does not exist" only from an error reply.
    const auto looked = facebook_api::_lookup_reply(call);
    fuzz::require(looked.has_value() == call.ok(), "a readable lookup gives its object");
    if (!looked) {
        fuzz::require(!looked.error().not_found || call.failure == http::Failure::Status,
                      "only an error reply says an object does not exist");
        check_text(looked.error().text, "a lookup's failure is whole text");
    } else {
        // The object can hold fields of any JSON type or none, and each text taken from it must
        // still be whole.
        const records::VideoState state = facebook_api::_video_state(*looked);
        for (const QString& text : {state.id, state.video_status, state.uploading, state.processing,
                                    state.publishing, state.publish_status, state.error})
            check_text(text, "a video's state is whole text");
        // toUcs4 counts code points, not UTF-16 units: 300 emoji take 600 units in the QString and
        // still pass.
        fuzz::require(state.error.toUcs4().size() <= 300,
                      "a video's error is cut to 300 characters");
    }

    // The same status and body are checked afresh under the token check's own options, so whether
    // this response is ok does not depend on the result for call.
    const http::Response check = fuzz::received(reply, facebook_api::TOKEN_CHECK_OPTIONS);
    const auto valid = facebook_api::_token_check_reply(check);
    fuzz::require(valid.has_value() == check.ok(), "a readable token check answers");
    // The first test asks whether there is an answer, the second what it is. An answer of false is
    // accepted for any reply; true needs the JSON boolean, so the string "true" or the number 1 is
    // not enough.
    if (valid && *valid)
        fuzz::require(check.json.object()
                              .value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("is_valid")) == QJsonValue(true),
                      "a token is valid only when the reply says so");
    return 0;
}
