// The shell's navigation model: the sections in side-bar order, the extra
// entries below them, the narrow-screen tab bar and "More" panel, and the
// keyboard shortcut table.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::shell {

// The section to show for an id: the id itself when it names a section
// ("inbox" and "settings" included), else the start section "dashboard".
std::string resolveSection(std::string_view id);

// The next (step > 0) or previous (step < 0) section in side-bar order,
// wrapping around; from outside the list, next is the first and previous the
// last.
std::string cycleSection(std::string_view current, int step);

// What a key press does. `key` is the DOM key name (`code`, the physical
// key, stands in when the key is "Unidentified"); `mac` picks Command as
// the primary modifier; `editable` says the focus is in a text field, list
// box or editable text; `blocked` says a dialog, modal box or the passcode
// screen is open. Answers {"action": null} or {"action": NAME, ...}.
Json shortcutFor(const Json& event);

// {"mac": bool, "mobile": bool} from the platform and browser identification.
Json deviceKind(std::string_view platform, std::string_view userAgent);

}  // namespace tolvar::shell
