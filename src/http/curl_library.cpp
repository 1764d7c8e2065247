/*
 * Opens libcurl at run time and fills a table of its functions, so callers go through pointers
 * instead of linked symbols. Loading, binding and global start-up run in that order, and a failure
 * at any step yields a table with only its error text set.
 */
#include "http/curl_library.h"

#include <type_traits>

#include <QLibrary>

namespace http::detail {
namespace {

// The library file under the platform's name for it.
void name_library(QLibrary& library) {
#if defined(Q_OS_WIN)
    // On Windows QLibrary adds the ".dll" suffix but no "lib" prefix, so the name carries it.
    library.setFileName(QStringLiteral("libcurl"));
#else
    library.setFileNameAndVersion(QStringLiteral("curl"), 4); // libcurl.so.4, libcurl.4.dylib
#endif
}

CurlLibrary open_library() {
    CurlLibrary curl;
    QLibrary library;
    name_library(library);
    if (!library.load()) {
        curl.error = QStringLiteral("Cannot load libcurl: %1").arg(library.errorString());
        return curl;
    }
    QString missing;
    // Casts each address to the type of the pointer it fills. Only the first absent name is kept:
    // without both curl_mime_init and curl_mime_free, the error names curl_mime_init.
    auto bind = [&](auto& function, const char* name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(library.resolve(name));
        if (!function && missing.isEmpty())
            missing = QString::fromLatin1(name);
    };
    bind(curl.easy_init, "curl_easy_init");
    bind(curl.easy_cleanup, "curl_easy_cleanup");
    bind(curl.easy_setopt, "curl_easy_setopt");
    bind(curl.easy_perform, "curl_easy_perform");
    bind(curl.easy_getinfo, "curl_easy_getinfo");
    bind(curl.easy_strerror, "curl_easy_strerror");
    bind(curl.slist_append, "curl_slist_append");
    bind(curl.slist_free_all, "curl_slist_free_all");
    bind(curl.mime_init, "curl_mime_init");
    bind(curl.mime_free, "curl_mime_free");
    bind(curl.mime_addpart, "curl_mime_addpart");
    bind(curl.mime_name, "curl_mime_name");
    bind(curl.mime_filename, "curl_mime_filename");
    bind(curl.mime_type, "curl_mime_type");
    bind(curl.mime_data, "curl_mime_data");
    bind(curl.mime_data_cb, "curl_mime_data_cb");
    decltype(&curl_global_init) global_init = nullptr;
    bind(global_init, "curl_global_init");
    // Must come before global_init is called, as it may be null here. A fresh table is returned so
    // that no half-bound one gets out.
    if (!missing.isEmpty()) {
        CurlLibrary none;
        none.error = QStringLiteral("Cannot load libcurl: %1 is missing from %2")
                         .arg(missing, library.fileName());
        return none;
    }
    if (const CURLcode code = global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
        CurlLibrary none;
        none.error = QStringLiteral("Cannot start libcurl: %1")
                         .arg(QString::fromUtf8(curl.easy_strerror(code)));
        return none;
    }
    // The library stays loaded: QLibrary unloads only when asked to.
    return curl;
}

} // namespace

const CurlLibrary& curl_library() {
    // The static's initialisation runs once, with other threads waiting for it. A failed result is
    // kept too, so later calls return the same error without another try.
    static const CurlLibrary curl = open_library();
    return curl;
}

} // namespace http::detail
