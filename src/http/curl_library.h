#pragma once

#include <QString>

#include <curl/curl.h>

// libcurl is opened on the first request instead of being linked: it brings its TLS and protocol
// libraries along (some thirty, each relocated in full as it loads), and a start-up that sends
// nothing before its window is up would pay for them ahead of the first frame.
namespace http::detail {

// The functions of libcurl this client calls, under their names without the "curl_" prefix.
struct CurlLibrary {
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    decltype(&curl_mime_init) mime_init = nullptr;
    decltype(&curl_mime_free) mime_free = nullptr;
    decltype(&curl_mime_addpart) mime_addpart = nullptr;
    decltype(&curl_mime_name) mime_name = nullptr;
    decltype(&curl_mime_filename) mime_filename = nullptr;
    decltype(&curl_mime_type) mime_type = nullptr;
    decltype(&curl_mime_data) mime_data = nullptr;
    decltype(&curl_mime_data_cb) mime_data_cb = nullptr;

    // Empty once the library is open and initialised; otherwise why it could not be used, and
    // every function above is null.
    QString error;
};

// libcurl, opened and globally initialised on the first call from any thread, then kept for the
// program's life.
const CurlLibrary& curl_library();

} // namespace http::detail
