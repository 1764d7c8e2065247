/*
 * Tests the parsed URL's validity, host and lower-cased scheme, so a hostless "http:" is refused.
 */
#include "common/web_address.h"

#include <QUrl>

namespace common {

bool is_web_address(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace common
