// What the app scheme answers: the content policy every page is served
// under and the media type of each resource.
#pragma once

#include <string>
#include <string_view>

namespace tolvar::host {

// The content policy for pages served from `origin` (the browser mode's
// tools/content-policy.mjs builds the same text for its own origin).
std::string contentPolicy(std::string_view origin);

// The Content-Type of a resource, from its file name.
const char* contentTypeFor(std::string_view path);

// True for URIs on the application's own origin (tolvar://app/...).
bool isAppUri(std::string_view uri);

// The resource path for an app URI: "/app/index.html" for
// "tolvar://app/index.html" (query and fragment dropped, "/" is the index),
// or "" when the URI is not on the app origin or climbs out of it.
std::string resourcePathFor(std::string_view uri);

}  // namespace tolvar::host
