// The maker's contact data shown on the Info page. Kept in this one place;
// change them here for a branded build.
#pragma once

namespace maker {
inline constexpr const char *WebAddress = "https://tessam.example.org";
inline constexpr const char *MailAddress = "service@tessam.example.org";
inline constexpr const char *PostalAddress = "Tessam Service, 1 Meter Lane, 00000 Sample Town";
inline constexpr const char *Hotline = "Hotline: +00 000 0000000";
}
