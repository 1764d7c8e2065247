// The backend's version reply, and version texts: a version that parses, written out again,
// parses to the same numbers.

#include <QJsonObject>
#include <QStringList>

#include "fuzz_reply.h"
#include "updater/updater.h"

namespace {

// Tests version parsing on free text and on whole replies. The input is first parsed as one
// version text, then split into a status and body and read as a reply that must be a JSON object
// with a good status. The fields of an accepted reply are compared with what _read_version_reply
// made of them, and its version strings go through the same round trip as the free text.
const http::Options VERSION_OPTIONS{.check_status = true, .read_json = true, .json_object = true};

// Joins the numbers with dots: 1, 2, 3 gives "1.2.3".
QString written(const updater::Version& version) {
    QStringList pieces;
    for (const long long number : version)
        pieces.append(QString::number(number));
    return pieces.join(u'.');
}

void check_version_text(const QString& text) {
    const updater::Version version = updater::_parse_version(text);
    // Holds for every text, even an empty one or one without digits.
    fuzz::require(!version.empty(), "a version has at least one number", text);
    // The numbers are compared, not the texts, so the input may be spelled differently from its
    // written form.
    fuzz::require(updater::_parse_version(written(version)) == version,
                  "a version written out parses to the same", text + u'\n' + written(version));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    check_version_text(QString::fromUtf8(input));

    const http::Response response = fuzz::received(fuzz::split_status(input), VERSION_OPTIONS);
    if (!response.ok())
        return 0;
    const QJsonObject reply = response.json.object();
    const updater::UpdateResult result = updater::_read_version_reply(reply);
    const QJsonValue latest = reply.value(QStringLiteral("latest_version"));
    if (latest.isString()) {
        fuzz::require(result.latest_version == latest.toString(),
                      "the newest version is shown as received");
        check_version_text(latest.toString());
    }
    // The oldest version is only parsed here; its effect on the result is not compared.
    const QJsonValue oldest = reply.value(QStringLiteral("min_version"));
    if (oldest.isString())
        check_version_text(oldest.toString());
    const QJsonValue message = reply.value(QStringLiteral("message"));
    fuzz::require(result.message == (message.isString() ? message.toString() : QString()),
                  "the message is the reply's text or none");
    return 0;
}
