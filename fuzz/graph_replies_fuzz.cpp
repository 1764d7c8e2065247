// Graph API replies as each step of a post and each token check reads them. The photo id comes
// back in the feed post's attachment exactly as it was sent, and error texts quote whole
// characters of the reply.

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringView>

#include "common/text.h"
#include "facebook_api/facebook_api.h"
#include "fuzz_reply.h"

namespace {

void check_text(const QString& text, const char* step) {
    fuzz::require(QStringView(text).isValidUtf16(), step, text);
}

// A step that quotes an error reply: its prefix and the reply's first 300 characters.
void check_quoted(const facebook_api::PostResult& result, const http::Response& response,
                  const QString& prefix) {
    if (response.ok())
        return;
    fuzz::require(!result.has_value(), "a failed reply fails the step");
    const QString quoted = response.failure == http::Failure::Status && !response.body.isEmpty()
                               ? common::first_characters(QString::fromUtf8(response.body), 300)
                               : response.error;
    fuzz::require(result.error() == prefix + quoted, "the step quotes the reply", result.error());
}

void check_photo_id(const http::Response& response) {
    const auto photo_id = facebook_api::_uploaded_photo_id(response);
    if (!photo_id) {
        check_text(photo_id.error(), "a photo upload error is whole text");
        return;
    }
    const QString attached = facebook_api::_attached_media(*photo_id);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(attached.toUtf8(), &error);
    fuzz::require(error.error == QJsonParseError::NoError && doc.isObject(),
                  "the attachment is a JSON object", attached);
    const QJsonObject object = doc.object();
    fuzz::require(object.size() == 1 && object.value(QStringLiteral("media_fbid")) == *photo_id,
                  "the attachment holds the photo id as sent", attached);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Reply reply = fuzz::split_status(fuzz::bytes(data, size));
    const http::Response call = fuzz::received(reply, facebook_api::CALL_OPTIONS);

    check_photo_id(call);

    const auto feed = facebook_api::_feed_post_id(call);
    check_quoted(feed, call, QStringLiteral("Feed post failed: "));
    if (feed)
        check_text(*feed, "a post id is whole text");

    const auto video = facebook_api::_uploaded_video_id(call);
    check_quoted(video, call, QStringLiteral("Video upload failed: "));

    const auto reel = facebook_api::_reel_video_id(call);
    if (reel)
        fuzz::require(!reel->isEmpty(), "a reel start gives a video id");
    else
        check_text(reel.error(), "a reel start error is whole text");

    const auto uploaded = facebook_api::_reel_uploaded(call);
    if (!uploaded)
        check_text(uploaded.error(), "a reel upload error is whole text");

    const auto published = facebook_api::_published_reel_id(call, QStringLiteral("17"));
    check_quoted(published, call, QStringLiteral("Reel publish failed: "));

    const auto name = facebook_api::_page_name_reply(call);
    fuzz::require(name.has_value() == call.ok(), "a readable reply names the Page");

    const http::Response check = fuzz::received(reply, facebook_api::TOKEN_CHECK_OPTIONS);
    const auto valid = facebook_api::_token_check_reply(check);
    fuzz::require(valid.has_value() == check.ok(), "a readable token check answers");
    if (valid && *valid)
        fuzz::require(check.json.object()
                              .value(QStringLiteral("data"))
                              .toObject()
                              .value(QStringLiteral("is_valid")) == QJsonValue(true),
                      "a token is valid only when the reply says so");
    return 0;
}
