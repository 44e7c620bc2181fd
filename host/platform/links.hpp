// The link opener: https and mailto links go to the system's browser or mail
// program; nothing else is opened.
#pragma once

#include <string>
#include <string_view>

namespace tolvar::host {

inline constexpr const char* LINK_REFUSED = "That link is not a secure web page, so it was not opened.";

// True for a well-formed absolute https URL with a host, or a mailto URL.
bool isOpenableLink(std::string_view url);

}  // namespace tolvar::host
