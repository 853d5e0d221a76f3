#include "platform/file_prompt_formats.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

namespace kelmo::platform {

namespace {

// Portal paths are byte strings ending in NUL.
QByteArray portal_path(const std::filesystem::path& p) {
    QByteArray bytes(p.c_str());
    bytes.append('\0');
    return bytes;
}

std::vector<std::filesystem::path> local_files(const std::vector<std::string>& uris) {
    std::vector<std::filesystem::path> out;
    for (const auto& u : uris) {
        QUrl url(QString::fromStdString(u));
        if (url.isLocalFile()) out.emplace_back(url.toLocalFile().toStdString());
    }
    return out;
}

std::vector<std::filesystem::path> lines(std::string_view out) {
    std::vector<std::filesystem::path> paths;
    while (!out.empty()) {
        auto cut = out.find('\n');
        std::string_view line = out.substr(0, cut);
        if (!line.empty()) paths.emplace_back(std::string(line));
        if (cut == std::string_view::npos) break;
        out.remove_prefix(cut + 1);
    }
    return paths;
}

Error dialog_failed(std::string_view detail) {
    std::string message = "the file dialog failed";
    if (!detail.empty()) message += ": " + std::string(detail);
    return Error(message);
}

std::string first_line(std::string_view text) {
    auto cut = text.find('\n');
    return std::string(text.substr(0, cut));
}

}  // namespace

PortalCall portal_open_call(const OpenFileRequest& r, const QString& token) {
    PortalCall call{"OpenFile", QString::fromStdString(r.title), {}};
    call.options["handle_token"] = token;
    call.options["modal"] = true;
    if (!r.accept_label.empty()) call.options["accept_label"] = QString::fromStdString(r.accept_label);
    if (r.multiple) call.options["multiple"] = true;
    if (r.directories) call.options["directory"] = true;
    if (r.folder) call.options["current_folder"] = portal_path(*r.folder);
    return call;
}

PortalCall portal_save_call(const SaveFileRequest& r, const QString& token) {
    PortalCall call{"SaveFile", QString::fromStdString(r.title), {}};
    call.options["handle_token"] = token;
    call.options["modal"] = true;
    if (!r.accept_label.empty()) call.options["accept_label"] = QString::fromStdString(r.accept_label);
    if (!r.suggested_name.empty()) call.options["current_name"] = QString::fromStdString(r.suggested_name);
    if (r.folder) call.options["current_folder"] = portal_path(*r.folder);
    return call;
}

QString portal_request_path(const QString& unique_name, const QString& token) {
    QString sender = unique_name.startsWith(':') ? unique_name.mid(1) : unique_name;
    sender.replace('.', '_');
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

OpenFileResult decode_portal_open(unsigned code, const std::vector<std::string>& uris) {
    if (code == 1) return std::optional<std::vector<std::filesystem::path>>();
    if (code != 0) return dialog_failed({});
    auto files = local_files(uris);
    if (files.empty()) return Error("the file dialog chose no local file");
    return std::optional(std::move(files));
}

SaveFileResult decode_portal_save(unsigned code, const std::vector<std::string>& uris) {
    if (code == 1) return std::optional<std::filesystem::path>();
    if (code != 0) return dialog_failed({});
    auto files = local_files(uris);
    if (files.empty()) return Error("the file dialog chose no local file");
    return std::optional(std::move(files.front()));
}

namespace {

std::string folder_argument(const std::optional<std::filesystem::path>& folder, const std::string& name) {
    if (!folder) return name;
    // With no name the path ends in a slash, which makes zenity open the
    // folder itself rather than preselect it in its parent.
    return (*folder / name).string();
}

}  // namespace

std::vector<std::string> zenity_open_argv(const OpenFileRequest& r) {
    std::vector<std::string> argv = {"zenity", "--file-selection"};
    if (!r.title.empty()) argv.push_back("--title=" + r.title);
    // Without it the button reads "OK" where the portal shows the caller's word ("Add", "Choose");
    // a zenity that refuses it is asked again without it (zenity_without_ok_label).
    if (!r.accept_label.empty()) argv.push_back("--ok-label=" + r.accept_label);
    if (r.multiple) {
        argv.push_back("--multiple");
        argv.push_back("--separator=\n");
    }
    if (r.directories) argv.push_back("--directory");
    if (r.folder) argv.push_back("--filename=" + folder_argument(r.folder, {}));
    return argv;
}

std::vector<std::string> zenity_save_argv(const SaveFileRequest& r) {
    std::vector<std::string> argv = {"zenity", "--file-selection", "--save", "--confirm-overwrite"};
    if (!r.title.empty()) argv.push_back("--title=" + r.title);
    if (!r.accept_label.empty()) argv.push_back("--ok-label=" + r.accept_label);
    if (r.folder || !r.suggested_name.empty()) argv.push_back("--filename=" + folder_argument(r.folder, r.suggested_name));
    return argv;
}

std::optional<std::vector<std::string>> zenity_without_ok_label(const std::vector<std::string>& argv, int exit_code,
                                                               std::string_view err) {
    // zenity 3 (3.44 on the systems we ship for) exits 255 with "--ok-label is not supported for
    // this dialog" on a file selection, and has no other way to name the button: without a portal
    // its button reads "OK" rather than "Add" or "Choose". That is this platform's limit; the portal
    // carries the label, and here choosing and cancelling both still work, only the word differs.
    if (exit_code != 255 || err.find("--ok-label") == std::string_view::npos) return std::nullopt;
    auto out = argv;
    const auto n = std::erase_if(out, [](const std::string& a) { return a.starts_with("--ok-label="); });
    if (n == 0) return std::nullopt;
    return out;
}

OpenFileResult decode_zenity_open(int exit_code, std::string_view out, std::string_view err) {
    if (exit_code == 1) return std::optional<std::vector<std::filesystem::path>>();
    if (exit_code != 0) return dialog_failed(first_line(err));
    auto paths = lines(out);
    if (paths.empty()) return std::optional<std::vector<std::filesystem::path>>();
    return std::optional(std::move(paths));
}

SaveFileResult decode_zenity_save(int exit_code, std::string_view out, std::string_view err) {
    if (exit_code == 1) return std::optional<std::filesystem::path>();
    if (exit_code != 0) return dialog_failed(first_line(err));
    auto paths = lines(out);
    if (paths.empty()) return std::optional<std::filesystem::path>();
    return std::optional(std::move(paths.front()));
}

}  // namespace kelmo::platform
