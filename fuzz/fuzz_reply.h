#pragma once

#include "fuzz_support.h"
#include "http/http.h"

namespace fuzz {

// The reply as http::send hands it to its reader once it has arrived whole.
inline http::Response received(const Reply& reply, const http::Options& options) {
    http::Response response;
    response.status = reply.status;
    response.body = reply.body;
    http::check_reply(response, options);
    return response;
}

} // namespace fuzz
