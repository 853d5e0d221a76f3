#pragma once
// What the desktop prompter sends and reads back, as pure functions:
// xdg-desktop-portal FileChooser calls and responses, and zenity's command
// line and output. The D-Bus and process plumbing is file_prompt.cpp's.
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_prompt.h"

namespace kelmo::platform {

struct PortalCall {
    QString method;  // "OpenFile" or "SaveFile"
    QString title;
    QVariantMap options;  // a{sv}; folders are ay with a trailing NUL
};

PortalCall portal_open_call(const OpenFileRequest& request, const QString& handle_token);
PortalCall portal_save_call(const SaveFileRequest& request, const QString& handle_token);
// The Request object the portal will answer on, for a bus unique name
// such as ":1.42": /org/freedesktop/portal/desktop/request/1_42/<token>.
QString portal_request_path(const QString& unique_name, const QString& handle_token);
// Response(u code, a{sv} results) with the results' "uris": 0 chosen, 1
// cancelled, anything else failed. Only local file URIs count.
OpenFileResult decode_portal_open(unsigned code, const std::vector<std::string>& uris);
SaveFileResult decode_portal_save(unsigned code, const std::vector<std::string>& uris);

// zenity's argv (argv[0] = "zenity"); one chosen path per output line.
std::vector<std::string> zenity_open_argv(const OpenFileRequest& request);
std::vector<std::string> zenity_save_argv(const SaveFileRequest& request);
// The same argv without --ok-label when zenity refused that option (older
// zenity has no button label for file selections), else none.
std::optional<std::vector<std::string>> zenity_without_ok_label(const std::vector<std::string>& argv, int exit_code,
                                                               std::string_view err);
// Exit code 0 with the paths, 1 cancelled (or closed), else failed.
OpenFileResult decode_zenity_open(int exit_code, std::string_view out, std::string_view err);
SaveFileResult decode_zenity_save(int exit_code, std::string_view out, std::string_view err);

}  // namespace kelmo::platform
