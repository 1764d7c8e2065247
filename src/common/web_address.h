#pragma once

class QUrl;

namespace common {

// Whether an address may be handed to the browser: a valid http or https address with a host.
// Anything else (a file, a custom scheme) could start a program. The caller parses the text in
// the mode its source calls for.
bool is_web_address(const QUrl& url);

} // namespace common
