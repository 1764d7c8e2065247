#pragma once

#include <QString>

// Constants of the application, read by every module that needs them.
namespace config {

inline const QString APP_NAME = QStringLiteral("Tandrel");
// The project version of the top CMakeLists.txt.
inline const QString APP_VERSION = QStringLiteral(TANDREL_VERSION);
// The backend service that relays the Facebook login and answers the version check: scheme and
// host, no trailing slash.
inline const QString BACKEND_URL = QStringLiteral("https://api.tandrel.app");
// The product's web site; the download address when the backend names none.
inline const QString WEBSITE_URL = QStringLiteral("https://tandrel.app");
inline const QString GRAPH_API_VERSION = QStringLiteral("v21.0");
inline constexpr int OAUTH_POLL_INTERVAL = 2;  // seconds
inline constexpr int OAUTH_POLL_TIMEOUT = 300; // seconds

} // namespace config
