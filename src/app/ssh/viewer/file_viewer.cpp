#include "app/ssh/viewer/file_viewer.h"

#include "app/ssh/demo/demo_files.h"

#include <algorithm>
#include <cmath>

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtGui/QImageReader>

#include "app/ssh/modal/sheet_spec.h"
#include "app/ssh/sftp/sftp_operations.h"
#include "app/ssh/sftp/sftp_paths.h"
#include "app/ssh/terminal/strip_pieces.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/format_size.h"
#include "app/kit/widgets/widgets.h"
#include "core/ascii.h"
#include "core/executor.h"
#include "core/oneshot.h"
#include "core/utf8.h"
#include "ssh/sftp/sftp_entry.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/img.h"
#include "gui/text_system.h"
#include "gui/window.h"
#include "ui/file_icons.h"
#include "ui/icons.h"
#include "ui/identifier.h"
#include "ui/motion.h"
#include "ui/skeleton.h"
#include "ui/theme.h"

namespace kelmo::app {

namespace {

struct FileTabSerial {
    std::uint64_t last = 0;
};

}  // namespace


using namespace gui;
using code_editor::CodeEditor;
using code_editor::CodeEditorEvent;

namespace {

using Cx = Context<SshWorkspace>;

auto rem_px(float px) { return rem(px / 16); }

FileTab* find_tab(FileViewerState& v, std::uint64_t id) {
    for (auto& t : v.tabs)
        if (t.id == id) return &t;
    return nullptr;
}

std::string crlf_text(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

core::Task<> read_file_task(std::shared_ptr<ssh::SftpSession> session, std::string path, std::uint64_t limit,
                            core::OneshotSender<Result<ssh::FileRead>> sent) {
    sent.send(co_await ssh::read_remote_file(std::move(session), std::move(path), limit));
}

core::Task<> write_file_task(std::shared_ptr<ssh::SftpSession> session, std::string path, std::string bytes,
                             core::OneshotSender<Status> sent) {
    sent.send(co_await ssh::write_remote_file(std::move(session), std::move(path), std::move(bytes)));
}


Div notice(std::string_view icon, std::string title, std::optional<std::string> text, const ui::KelmoTheme& theme) {
    return ssh_empty_state(icon, std::move(title), std::move(text), std::nullopt, theme);
}

AnyElement large_download_button(const FileTab& tab, const ui::KelmoTheme& theme, Cx& cx) {
    return AnyElement(terminal_toolbar_button("sftp-file-dl-big", "download", "Download", theme)
                          .on_click(cx.listener([path = tab.path, name = tab.name](SshWorkspace& s, const ClickEvent&,
                                                                                  Window&, App&, Cx& c) {
                              download_sftp_file(s, path, name, c);
                          })));
}

// A newly active tab is scrolled into the strip's view once: later the user's own scrolling stays. The
// viewport and offset are last frame's; a move the content could not take yet (it is still growing) is asked
// again next frame.
void reveal_active_tab(FileViewerState& v, float content_width, Window& window) {
    const FileTabSlot* on = nullptr;
    float x = 0;
    for (const FileTabSlot& s : v.slots) {
        if (v.tabs[v.active].id == s.id) {
            on = &s;
            break;
        }
        x += s.width + 2;
    }
    if (!on || v.revealed == on->id) return;
    const float view = v.strip_scroll.bounds().size.width;
    if (view <= 0) {
        window.request_animation_frame();
        return;
    }
    const float offset = v.strip_scroll.offset().x;
    const float want = std::clamp(reveal_offset(x, on->width, offset, view), 0.0f, std::max(content_width - view, 0.0f));
    if (std::abs(offset - want) < 0.5f) {
        v.revealed = on->id;
        return;
    }
    v.strip_scroll.set_offset(Point{want, v.strip_scroll.offset().y});
    window.request_animation_frame();
}

}  // namespace

ui::KelmoTheme on_console(ui::KelmoTheme t) {
    t.text = t.console_text;
    t.text_muted = t.text_faint = t.console_text_muted;
    t.surface = t.background = t.console_bg;
    t.surface_raised = t.surface_alt = t.console_surface;
    t.fill = t.fill_subtle = t.fill_strong = t.border = t.console_fill;
    return t;
}

bool FileTab::dirty() const {
    return content.kind == FileTabContent::Kind::Editor && content.editor &&
           content.editor->read().revision != content.saved_revision;
}

FileViewerState* file_viewer(SshWorkspace& ws) {
    if (!ws.sftp) return nullptr;
    FileViewerState& v = ws.extras.get<FileViewerState>();
    if (v.browser_tab != ws.sftp->tab_id) {
        v = FileViewerState{};
        v.browser_tab = ws.sftp->tab_id;
    }
    return &v;
}

const FileViewerState* find_file_viewer(const SshWorkspace& ws) {
    const FileViewerState* v = ws.extras.find<FileViewerState>();
    if (!v || !ws.sftp || v->browser_tab != ws.sftp->tab_id || v->tabs.empty()) return nullptr;
    return v;
}

std::optional<std::pair<int, int>> picture_size(const std::vector<std::uint8_t>& bytes) {
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize s = reader.size();  // the header only; nothing is decoded
    if (!s.isValid()) return std::nullopt;
    return std::pair{s.width(), s.height()};
}

FileTabContent classify_file(std::string_view name, const Result<ssh::FileRead>& read, std::uint64_t limit) {
    FileTabContent c;
    if (!read) {
        c.kind = FileTabContent::Kind::Error;
        c.message = read.error().chain();
        return c;
    }
    // Fewer bytes than the size: the read stopped short of the file. More than the limit: the reader went one
    // byte past it, so the file is longer even when its size is unknown (0) or was taken before it grew; a
    // save from a cut preview would truncate it.
    if (read->bytes.size() < read->size || read->bytes.size() > limit) {
        c.kind = FileTabContent::Kind::TooLarge;
        return c;
    }
    if (const auto format = image_format_for_name(name)) {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(read->bytes.begin(), read->bytes.end());
        if (*format != ImageFormat::Svg) {
            // A small file can declare a huge picture: only the header is read before deciding. Without a
            // header that reads, the picture's size cannot be checked, so it is not handed to the decoder.
            const auto size = picture_size(*bytes);
            if (!size) {
                c.kind = FileTabContent::Kind::Binary;
                return c;
            }
            const std::uint64_t need = std::uint64_t(size->first) * std::uint64_t(size->second) * 4;
            if (need > kPicturePixelBudget) {
                c.kind = FileTabContent::Kind::TooLarge;
                return c;
            }
        }
        c.kind = FileTabContent::Kind::Image;
        c.image = std::move(bytes);
        return c;
    }
    if (read->bytes.find('\0') != std::string::npos || !core::valid_utf8(read->bytes)) {
        c.kind = FileTabContent::Kind::Binary;
        return c;
    }
    c.kind = FileTabContent::Kind::Editor;
    c.crlf = read->bytes.find("\r\n") != std::string::npos;
    return c;
}

bool viewer_yaml_mode(std::string_view name, std::string_view text) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = core::ascii_lower(name.substr(dot + 1));
    // A tab in a YAML file (a comment, a quoted value) would be expanded to spaces and saved so: such a
    // file keeps its tabs and goes without colouring.
    return (ext == "yaml" || ext == "yml") && text.find('\t') == std::string_view::npos;
}

gui::Entity<CodeEditor> new_viewer_editor(bool yaml_mode, std::string_view text, App& app) {
    auto editor = CodeEditor::create(app);
    editor.update([&](CodeEditor& e, Context<CodeEditor>&) {
        e.expand_tabs = yaml_mode;
        e.set_text(text);
    });
    return editor;
}

void drop_file_tabs(SshWorkspace& ws) {
    if (FileViewerState* v = file_viewer(ws)) {
        v->tabs.clear();
        v->closing.clear();
        v->active = 0;
    }
}

void open_file_tab(SshWorkspace& ws, const ssh::SftpEntry& entry, Cx& cx) {
    if (!ws.sftp) return;
    open_remote_file(ws, ssh::join_remote_path(ws.sftp->path, entry.name), entry, cx);
}

void open_remote_file(SshWorkspace& ws, const std::string& path, const ssh::SftpEntry& entry, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    if (!v) return;
    if (ws.sftp->pane_closing) {
        // A file opened while the pane slides shut replaces the closing tabs.
        drop_file_tabs(ws);
        ws.sftp->pane_closing = false;
    }
    for (std::size_t i = 0; i < v->tabs.size(); ++i)
        if (v->tabs[i].path == path) {
            v->active = i;
            cx.notify();
            return;
        }
    FileTab tab;
    // Ids never repeat across browsers: a read or save that finishes after its browser was replaced
    // finds no tab, instead of landing in another file's tab of the same number.
    tab.id = ++ws.extras.get<FileTabSerial>().last;
    tab.path = path;
    tab.name = entry.name;
    tab.size = entry.size;
    const std::uint64_t id = tab.id;
    const std::uint64_t limit = image_format_for_name(entry.name) ? ssh::kImagePreviewLimit : ssh::kTextPreviewLimit;
    if (!ws.sftp->demo && ws.sftp->session) {
        // The read runs to its end on the runtime; a tab closed meanwhile just never gets the result.
        auto [sent, got] = core::oneshot<Result<ssh::FileRead>>();
        core::spawn(core::background_executor(), read_file_task(ws.sftp->session, path, limit, std::move(sent))).detach();
        cx.spawn([got = std::move(got), id](WeakEntity<SshWorkspace> self, AsyncApp) mutable -> core::Task<> {
              std::optional<Result<ssh::FileRead>> read = co_await got;
              Result<ssh::FileRead> outcome = read ? std::move(*read) : Result<ssh::FileRead>(Error("the task was cancelled"));
              (void)self.update([&](SshWorkspace& s, Cx& c) { apply_file_read(s, id, std::move(outcome), c); });
          }).detach();
    }
    v->tabs.push_back(std::move(tab));
    v->active = v->tabs.size() - 1;
    if (ws.sftp->demo || !ws.sftp->session) {
        // The open's own steps win over the rule that background work completes a turn later: nothing runs
        // in the background here, so the demo text, or the missing session's error, goes to the read's
        // completion at once, inside this update (the demo's start-up types into the editor it makes).
        // The demo's texts stand in for the files, read whole: the size is the text's own.
        const std::string text = demo_file_text(entry.name);
        Result<ssh::FileRead> read = ws.sftp->demo ? Result<ssh::FileRead>(ssh::FileRead{text, text.size()})
                                                   : Result<ssh::FileRead>(Error("SFTP isn't connected"));
        apply_file_read(ws, id, std::move(read), cx);
    }
    cx.notify();
}

void apply_file_read(SshWorkspace& ws, std::uint64_t id, Result<ssh::FileRead> read, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    FileTab* tab = v ? find_tab(*v, id) : nullptr;
    if (!tab) {
        cx.notify();
        return;
    }
    const std::uint64_t limit = image_format_for_name(tab->name) ? ssh::kImagePreviewLimit : ssh::kTextPreviewLimit;
    tab->content = classify_file(tab->name, read, limit);
    if (read && read->size) tab->size = read->size;
    if (tab->content.kind == FileTabContent::Kind::Editor) {
        // A lone CR ends a line as LF and CR LF do: left in the text, it would be drawn as a break inside a
        // numbered line, over the line below it.
        auto editor = new_viewer_editor(viewer_yaml_mode(tab->name, read->bytes), lf_lines(read->bytes), cx.app());
        tab->content.saved_revision = editor.read().revision;
        if (read->bytes.find('\r') != std::string::npos)
            tab->content.line_ends = std::make_shared<const LineEnds>(std::move(read->bytes), editor.read().text());
        tab->editor_subscription = cx.subscribe<CodeEditorEvent>(
            editor, [id](SshWorkspace& s, const Entity<CodeEditor>&, const CodeEditorEvent& e, Cx& c) {
                if (e == CodeEditorEvent::Submit) save_file_tab(s, id, c);
                else if (e == CodeEditorEvent::Changed) c.notify();
            });
        tab->content.editor = std::move(editor);
    }
    cx.notify();
}

void close_file_tab(SshWorkspace& ws, std::uint64_t id, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    if (!v) return;
    auto it = std::find_if(v->tabs.begin(), v->tabs.end(), [&](const FileTab& t) { return t.id == id; });
    if (it == v->tabs.end()) return;
    if (v->tabs.size() == 1) {
        // The last tab stays while the pane slides shut; the page drops it then.
        ws.sftp->pane_closing = true;
        cx.notify();
        return;
    }
    // A tab that was drawn fades out where it stood; one never drawn just goes.
    for (const FileTabSlot& slot : v->slots)
        if (slot.id == id) v->closing.push_back(ClosingTab{id, it->name, "file", slot.width, slot.x, std::nullopt});
    const auto at = static_cast<std::size_t>(it - v->tabs.begin());
    v->tabs.erase(it);
    if (at < v->active) --v->active;
    v->active = v->tabs.empty() ? 0 : std::min(v->active, v->tabs.size() - 1);
    cx.notify();
}

void save_file_tab(SshWorkspace& ws, std::uint64_t id, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    FileTab* tab = v ? find_tab(*v, id) : nullptr;
    if (!tab || tab->content.kind != FileTabContent::Kind::Editor || tab->content.saving || !tab->content.editor) return;
    const CodeEditor& e = tab->content.editor->read();
    const std::uint64_t revision = e.revision;
    if (ws.sftp->demo) {
        // Nothing is written in the demo: the tab only counts as saved.
        tab->content.saved_revision = revision;
        cx.notify();
        return;
    }
    if (!ws.sftp->session) {
        cx.emit(SshNotice::failure("Save failed: SFTP isn't connected"));
        return;
    }
    std::string bytes = tab->content.line_ends ? tab->content.line_ends->restore(e.text())
                        : tab->content.crlf      ? crlf_text(e.text())
                                                 : e.text();
    tab->content.saving = true;
    // The write belongs to the runtime, not to the tab: closing the tab, the pane or the browser does not cut it
    // short, and its outcome is still told.
    auto [sent, got] = core::oneshot<Status>();
    core::spawn(core::background_executor(),
                write_file_task(ws.sftp->session, tab->path, std::move(bytes), std::move(sent)))
        .detach();
    cx.spawn([got = std::move(got), path = tab->path, folder = ws.sftp->path, id,
              revision](WeakEntity<SshWorkspace> self, AsyncApp) mutable -> core::Task<> {
          std::optional<Status> written = co_await got;
          Status done = written ? std::move(*written) : Status(Error("the task was cancelled"));
          (void)self.update([&](SshWorkspace& s, Cx& c) { finish_file_save(s, path, folder, id, revision, done, c); });
      }).detach();
    cx.notify();
}

void finish_file_save(SshWorkspace& ws, const std::string& path, const std::string& folder, std::uint64_t id,
                      std::uint64_t revision, const Status& done, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    FileTab* t = v ? find_tab(*v, id) : nullptr;
    if (t && t->content.kind == FileTabContent::Kind::Editor) {
        t->content.saving = false;
        if (done) t->content.saved_revision = revision;
    }
    if (!done) {
        // Named by the file, not its whole path: the viewer's and the SFTP side's wordings of this toast disagree,
        // and the file name is the one both sides' other texts use; the error ("Cannot write {path}: …") still
        // carries the path.
        const std::size_t slash = path.rfind('/');
        cx.emit(SshNotice::failure("Saving " + (slash == std::string::npos ? path : path.substr(slash + 1)) +
                          " failed: " + done.error().chain()));
    } else if (ws.sftp && ssh::remote_parent_dir(path) == folder) {
        // The listing shows the new size and time.
        sftp_navigate(ws, ws.sftp->path, cx);
    }
    cx.notify();
}

void request_close_file_tab(SshWorkspace& ws, std::uint64_t id, Window& window, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    FileTab* tab = v ? find_tab(*v, id) : nullptr;
    if (!tab) return;
    if (!tab->dirty()) {
        close_file_tab(ws, id, cx);
        return;
    }
    ws.open_sheet(OpenSheet{SshSheet::CloseFile, std::nullopt, std::to_string(id)}, window, cx);
}

bool close_active_file_tab(SshWorkspace& ws, Window& window, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    if (!v || v->tabs.empty() || ws.sftp->pane_closing) return false;
    request_close_file_tab(ws, v->tabs[std::min(v->active, v->tabs.size() - 1)].id, window, cx);
    return true;
}

bool cycle_file_tab(SshWorkspace& ws, int step, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    if (!v || v->tabs.empty() || ws.sftp->pane_closing) return false;
    const auto n = static_cast<long>(v->tabs.size());
    v->active = static_cast<std::size_t>(((static_cast<long>(v->active) + step) % n + n) % n);
    cx.notify();
    return true;
}

std::optional<SheetSpec> close_file_sheet_content(SshWorkspace& ws, const OpenSheet& open) {
    if (open.kind != SshSheet::CloseFile) return std::nullopt;
    std::string name = "file";
    if (FileViewerState* v = file_viewer(ws); v && open.target)
        for (const auto& t : v->tabs)
            if (std::to_string(t.id) == *open.target) name = t.name;
    return SheetSpec("Close " + name + "?")
        .with_subtitle("Your unsaved changes are lost.")
        .with_primary("Discard", SshButtonVariant::Danger, true)
        .with_width(400);
}

bool submit_close_file_sheet(SshWorkspace& ws, Window& window, Cx& cx) {
    if (!ws.sheet || ws.sheet->kind != SshSheet::CloseFile) return false;
    const std::optional<std::string> target = ws.sheet->target;
    ws.close_sheet(window, cx);
    if (FileViewerState* v = file_viewer(ws); v && target)
        for (const auto& t : v->tabs)
            if (std::to_string(t.id) == *target) {
                close_file_tab(ws, t.id, cx);
                break;
            }
    return true;
}

Div file_icon_tile(std::string_view name, std::string_view path, std::optional<Hsla> dot, const ui::KelmoTheme& theme) {
    Div tile = div()
                   .relative_pos()
                   .size(rem_px(20))
                   .flex_shrink_0()
                   .flex_row()
                   .items_center()
                   .justify_center()
                   .rounded(rem_px(6))
                   .bg(ui::alpha_times(theme.text_muted, 0.13f));
    if (auto glyph = ui::file_icon(name, path, ui::FileIconKind::File, 14, theme.text_muted, theme))
        tile.child(std::move(*glyph));
    else
        tile.child(ui::icon("file-text", 12, theme.text_muted));
    if (dot)
        // 9 px across its ring, standing 2.5 px out of the tile's bottom right corner.
        tile.child(div()
                       .id("sftp-tab-dot")
                       .absolute()
                       .right(rem_px(-2.5f))
                       .bottom(rem_px(-2.5f))
                       .size(rem_px(9))
                       .rounded_full()
                       .bg(*dot)
                       .border(2)
                       .border_color(hsla(240.0f / 360, 0.053f, 0.112f, 1)));
    return tile;
}

float reveal_offset(float x, float w, float offset, float view) {
    if (view <= 0) return offset;
    if (x < offset || w >= view) return x;
    if (x + w > offset + view) return x + w - view;
    return offset;
}

FileTabWidths file_tab_widths(std::span<const float> name_widths, float pane_width, bool save_shown,
                              std::size_t active, std::span<const float> shortest_widths) {
    // Beside the name: the padding, the icon tile, two gaps, the close button and a little air.
    constexpr float kChrome = 10 + 4 + 20 + 6 + 6 + 20 + 4;
    // Without the close button: the padding, the tile, a gap and the air.
    constexpr float kTightChrome = 10 + 20 + 6 + 8;
    FileTabWidths out;
    for (const float w : name_widths) out.widths.push_back(std::clamp(std::ceil(w) + kChrome, 120.0f, 240.0f));
    const std::size_t n = out.widths.size();
    if (n == 0) return out;
    const float room = pane_width - 26 - 30 - (save_shown ? 70.0f : 0.0f) - 2 * static_cast<float>(n - 1);
    float asked = 0;
    for (const float w : out.widths) asked += w;
    if (asked <= room) return out;
    out.tight = true;
    active = std::min(active, n - 1);
    const float whole = out.widths[active];
    // The others capped at `level`; the active one beside them keeps `on` or the widest of them.
    const auto place = [&](float level, std::optional<float> on) {
        float sum = 0, widest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == active) continue;
            const float ask = std::min(std::ceil(name_widths[i]) + kTightChrome, 240.0f - 26);
            const float least = i < shortest_widths.size() ? std::ceil(shortest_widths[i]) + kTightChrome : 0;
            out.widths[i] = std::max({kTightFileTabWidth, std::min(ask, least), std::min(ask, level)});
            sum += out.widths[i];
            widest = std::max(widest, out.widths[i]);
        }
        out.widths[active] = std::max(on.value_or(room - sum), widest);
        return sum + out.widths[active];
    };
    // The highest whole level at which the others fit beside the active one's whole name ...
    for (float level = 240; level > kTightFileTabWidth; --level)
        if (place(level, whole) <= room) return out;
    // ... else the active one gives back room while that makes them fit, or the strip scrolls.
    if (place(kTightFileTabWidth, std::nullopt) <= room + 0.01f) return out;
    place(kTightFileTabWidth, whole);
    return out;
}

void prune_closing_tabs(std::vector<ClosingTab>& closing, const std::vector<std::uint64_t>& ids) {
    std::erase_if(closing, [&](const ClosingTab& c) { return std::ranges::find(ids, c.id) != ids.end(); });
}

void activate_file_tab(SshWorkspace& ws, std::size_t index, Cx& cx) {
    if (FileViewerState* v = file_viewer(ws); v && index < v->tabs.size()) v->active = index;
    cx.notify();
}

AnyElement render_file_viewer(SshWorkspace& ws, float width, Window& window, Cx& cx) {
    FileViewerState* v = file_viewer(ws);
    if (!v) return AnyElement(div());
    if (v->tabs.empty()) {
        // Nothing is drawn, but the frame still forgets where tabs stood and lets faded ones go.
        std::vector<std::uint64_t> finished;
        (void)render_closing_tabs(v->closing, "sftp-tab", [](const ClosingTab&) { return AnyElement(div()); }, window,
                                  finished);
        v->slots.clear();
        prune_closing_tabs(v->closing, finished);
        return AnyElement(div());
    }
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    // The tab strip is the terminal's dark strip in either mode, so everything on it takes the console colours.
    const ui::KelmoTheme st = on_dark_strip(theme);
    // The code editor paints near-white text in both modes: the pane under the strip is a console surface too,
    // and its path line and notices take the console's colours.
    const ui::KelmoTheme ct = on_console(theme);
    v->active = std::min(v->active, v->tabs.size() - 1);
    FileTab& active = v->tabs[v->active];
    Div strip = terminal_strip_surface(theme).id("sftp-file-strip").flex_shrink_0();
    // The tabs give way to the buttons when the pane is narrow; each moves and grows in on springs, and a closed
    // one fades out where it stood.
    const bool save_shown = active.dirty() || active.content.saving;
    Div row = div().relative_pos().h(rem_px(30));
    std::vector<std::uint64_t> finished;
    std::vector<AnyElement> ghosts = render_closing_tabs(
             v->closing, "sftp-tab",
             [&](const ClosingTab& c) {
                 return AnyElement(div()
                                       .w(rem_px(c.width))
                                       .h(rem_px(30))
                                       .flex_row()
                                       .items_center()
                                       .gap(rem_px(6))
                                       .p_l(rem_px(10))
                                       .text_size(rem_px(12))
                                       .text_color(st.text_faint)
                                       .child(file_icon_tile(c.label, c.label, std::nullopt, st))
                                       .child(div().flex_1().min_w(px(0)).truncate().child(ui::identifier(c.label))));
             },
             window, finished);
    std::vector<AnyElement> tab_elements;
    std::vector<FileTabSlot> slots;
    float next_x = 0;
    std::vector<std::string_view> names;
    std::vector<float> name_widths;
    gui::TextSystem& text = cx.app().text_system();
    for (const FileTab& t : v->tabs) {
        names.push_back(t.name);
        TextRun run;
        run.len = t.name.size();
        run.font = Font{"Suisse Intl", 500, false};  // the active tab's weight, the wider
        name_widths.push_back(text.measure_width(t.name, 12, std::span<const TextRun>(&run, 1)));
    }
    const ui::SiblingNames siblings(std::move(names));
    std::vector<float> shortest_widths;
    for (const FileTab& t : v->tabs) {
        const std::string shortest = siblings.shortest(t.name);
        TextRun run;
        run.len = shortest.size();
        run.font = Font{"Suisse Intl", 400, false};
        shortest_widths.push_back(text.measure_width(shortest, 12, std::span<const TextRun>(&run, 1)));
    }
    const FileTabWidths fitted = file_tab_widths(name_widths, width, save_shown, v->active, shortest_widths);
    const std::vector<float>& widths = fitted.widths;
    for (std::size_t i = 0; i < v->tabs.size(); ++i) {
        const FileTab& t = v->tabs[i];
        const bool on = i == v->active;
        const std::uint64_t id = t.id;
        const auto key = static_cast<std::int64_t>(id);
        const float full = widths[i];
        const float x = ui::spring_to(window, ElementId("sftp-tab-x", key), next_x, next_x, 420, 22.5f);
        const float p = std::max(ui::spring_to(window, ElementId("sftp-tab-open", key), 0, 1, 420, 22.5f), 0.0f);
        slots.push_back(FileTabSlot{id, x, full});
        next_x += full + 2;
        Div tab = div()
                      .w(rem_px(full))
                      .flex_row()
                      .items_center()
                      .gap(rem_px(6))
                      .h(rem_px(30))
                      .p_l(rem_px(10))
                      .p_r(rem_px(4))
                      .rounded_full()
                      .cursor_pointer()
                      .text_size(rem_px(12))
                      .text_color(on ? st.text : st.text_faint)
                      .child(file_icon_tile(t.name, t.path, t.dirty() ? std::optional<Hsla>(theme.accent) : std::nullopt,
                                            st))
                      .child(div().flex_1().min_w(px(0)).truncate().font_family("Suisse Intl").font_weight(on ? 500 : 400)
                                 .child(siblings.text(t.name)));
        if (!on) tab.hover([bg = ui::alpha_times(st.text, 0.06f)](Style& s) { s.background = bg; });
        tab.on_mouse_down(MouseButton::Left, cx.listener([i](SshWorkspace& s, const MouseDownEvent&, Window&, App&, Cx& c) {
            activate_file_tab(s, i, c);
        }));
        // In a tight strip the others' names take the room of their close buttons.
        if (fitted.tight && !on)
            tab.p_r(rem_px(8));
        else
            tab.child(div()
                      .id(ElementId("sftp-tab-x-" + std::to_string(id)))
                      .size(rem_px(20))
                      .flex_shrink_0()
                      .flex_row()
                      .items_center()
                      .justify_center()
                      .rounded_full()
                      .cursor_pointer()
                      .hover([bg = ui::alpha_times(st.text, 0.14f)](Style& s) { s.background = bg; })
                      .child(ui::icon("x", 11, st.text_faint))
                      .on_mouse_down(MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })
                      .on_click(cx.listener([id](SshWorkspace& s, const ClickEvent&, Window& w, App&, Cx& c) {
                          request_close_file_tab(s, id, w, c);
                      })));
        tab_elements.emplace_back(div()
                      .id(ElementId("sftp-tab-" + std::to_string(id)))
                      .absolute()
                      .top(px(0))
                      .left(rem_px(x))
                      .w(rem_px(full * p))
                      .h(rem_px(30))
                      .overflow_hidden()
                      .opacity(std::min(p, 1.0f))
                      .child(std::move(tab)));
    }
    // Beneath the ghosts and the tabs, the active tab's fill follows it.
    {
        const FileTabSlot& on = slots[v->active];
        const float ix = ui::spring_to(window, ElementId("sftp-tab-ind-x"), on.x, on.x, 420, 22.5f);
        const float iw = ui::spring_to(window, ElementId("sftp-tab-ind-w"), on.width, on.width, 420, 22.5f);
        row.child(raised_surface(1.0f, window.rem_size() / 16, theme)
                      .id("sftp-tab-ind")
                      .absolute()
                      .top(px(0))
                      .left(rem_px(ix))
                      .w(rem_px(std::max(iw, 0.0f)))
                      .h(rem_px(30))
                      .rounded_full());
    }
    for (auto& g : ghosts) row.child(std::move(g));
    for (auto& e : tab_elements) row.child(std::move(e));
    const float total = std::max(next_x - 2, 0.0f);
    row.w(rem_px(ui::spring_to(window, ElementId("sftp-tab-strip-w"), total, total, 420, 22.5f)));
    v->slots = std::move(slots);
    prune_closing_tabs(v->closing, finished);
    reveal_active_tab(*v, total, window);
    Div tabs = div()
                   .id("sftp-tab-strip")
                   .flex_1()
                   .min_w(px(0))
                   .h(rem_px(30))
                   .overflow_x_scroll()
                   .track_scroll(v->strip_scroll)
                   .child(std::move(row));
    strip.child(std::move(tabs));
    strip.child(terminal_icon_button("sftp-file-dl", "download", theme)
                    .on_click(cx.listener([path = active.path, name = active.name](SshWorkspace& s, const ClickEvent&,
                                                                                    Window&, App&, Cx& c) {
                        download_sftp_file(s, path, name, c);
                    })));
    if (active.dirty() || active.content.saving) {
        const std::uint64_t id = active.id;
        const bool saving = active.content.saving;
        Div save = div()
                       .id("sftp-file-save")
                       .flex_shrink_0()
                       .whitespace_nowrap()
                       .flex_row()
                       .items_center()
                       .h(rem_px(26))
                       .p_x(rem_px(12))
                       .rounded_full()
                       .bg(st.text)
                       .text_color(theme.color(15))
                       .text_size(rem_px(11.5f))
                       .font_weight(600)
                       // One ellipsis character, as the viewer's own layout draws the button; the
                       // save's completion notes write it as three dots, but the button's look holds.
                       .child(saving ? "Saving\u2026" : "Save")
                       .on_click(cx.listener([id](SshWorkspace& s, const ClickEvent&, Window&, App&, Cx& c) {
                           save_file_tab(s, id, c);
                       }));
        // A save in flight shows no pointer or hover; a click then does nothing anyway.
        if (!saving) save.cursor_pointer().hover([bg = ui::alpha_times(st.text, 0.86f)](Style& s) { s.background = bg; });
        strip.child(std::move(save));
    }
    Div line = div()
                   .id("sftp-file-meta")
                   .flex_row()
                   .items_center()
                   .gap(rem_px(10))
                   .h(rem_px(30))
                   .p_x(rem_px(12))
                   .text_size(rem_px(11))
                   .text_color(ct.text_faint)
                   .child(div().id("sftp-file-path").flex_1().min_w(px(0)).truncate().font_family("Consolas").child(
                       ui::identifier(active.path, ui::path_keep_from(active.path))))
                   .child(div().flex_shrink_0().font_family("Suisse Intl").child(format_size(active.size)));
    AnyElement body = AnyElement(div());
    switch (active.content.kind) {
        case FileTabContent::Kind::Loading:
            body = AnyElement(div().size_full().overflow_hidden().opacity(ui::skeleton_pulse(window, cx.app())).child(
                ui::skeleton_panel(28, true, ui::alpha_times(ct.text, 0.12f))));
            break;
        case FileTabContent::Kind::Editor: body = AnyElement(*active.content.editor); break;
        case FileTabContent::Kind::Image:
            body = AnyElement(div().size_full().flex().items_center().justify_center().p(rem_px(18)).child(
                img_bytes("sftp-img-" + std::to_string(active.id), active.content.image)
                    .object_fit(ObjectFit::ScaleDown)
                    .size_full()));
            break;
        case FileTabContent::Kind::Binary:
        case FileTabContent::Kind::TooLarge:
            body = AnyElement(ssh_empty_state(
                "file", active.content.kind == FileTabContent::Kind::Binary ? "No preview" : "Too large to preview",
                format_size(active.size), large_download_button(active, ct, cx), ct));
            break;
        case FileTabContent::Kind::Error:
            body = AnyElement(notice("alert-triangle", "Can't open", active.content.message, ct));
            break;
    }
    return AnyElement(div()
                          .id("sftp-viewer")
                          .w(px(width))
                          .h_full()
                          .flex_shrink_0()
                          .flex_col()
                          .rounded(rem_px(11))
                          .bg(ct.surface)
                          .overflow_hidden()
                          .child(std::move(strip))
                          .child(std::move(line))
                          .child(div().id("sftp-file-body").flex_1().min_h(px(0)).child(std::move(body))));
}

}  // namespace kelmo::app
