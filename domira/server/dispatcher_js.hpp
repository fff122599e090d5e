#pragma once
#include <string_view>

namespace domira {

// The client script (domira/dispatcher.js), embedded at build time. Its placeholders
// "%socket-url%" (the page socket's URL) and "%page-id%" are filled for each page served.
extern const std::string_view dispatcher_js;

}  // namespace domira
