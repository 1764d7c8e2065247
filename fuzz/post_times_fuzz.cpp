// Stored post times: text that parses is a list of times in range, and written out again parses
// to the same list, in the same order, written the same way.

#include "fuzz_support.h"
#include "records/post_times.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const auto times = records::parse_post_times(text);
    if (!times)
        return 0;
    for (const records::PostTime& t : *times)
        fuzz::require(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59,
                      "a time is on the 24-hour clock", text);
    const QString json = records::post_times_to_json(*times);
    const auto again = records::parse_post_times(json);
    fuzz::require(again && *again == *times, "the times written out parse to the same",
                  text + u'\n' + json);
    fuzz::require(records::post_times_to_json(*again) == json, "the written form is stable", json);
    return 0;
}
