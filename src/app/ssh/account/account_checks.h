#pragma once
// The account forms' checks of what was typed, with the messages shown under
// the inputs, and the short label of a server address. Pure functions.
#include <string>
#include <string_view>

#include "app/ssh/editor/form_validators.h"

namespace kelmo::app {

FieldMessage validate_email(std::string_view text);
// Not trimmed: spaces count; at least 8 Unicode scalar values.
FieldMessage validate_master_password(std::string_view text);
// Only the "ZRN" prefix is checked here; the vault reads the rest.
FieldMessage validate_recovery_key(std::string_view text);
// Six ASCII digits once every white-space character is removed.
FieldMessage validate_totp_code(std::string_view text);
// "Enter <what>." for a blank text.
FieldMessage require_field(std::string_view text, std::string_view what);
// The address without its scheme and trailing slashes ("https://a.example/" → "a.example").
std::string normalize_server_url(std::string_view address);

}  // namespace kelmo::app
