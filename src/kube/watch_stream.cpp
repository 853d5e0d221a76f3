/*
 * Follows a list path of the Kubernetes API and sends what happens there into a channel. A
 * background task lists the objects unless it was given a version to start from, then opens a
 * watch at that version and passes its events on. Each connection advances the shared version, so
 * the next one resumes where the last stopped; an expired version leads back to a new list. The
 * task ends after an error it will not retry, or once the receiver is gone.
 */
#include "kube/watch_stream.h"

#include <fmt/format.h>

#include "core/executor.h"
#include "core/log.h"
#include "core/sleep.h"
#include "core/task.h"
#include "kube/kube_client.h"
#include "kube/resource_row.h"
#include "kube/watch_stream_lines.h"
#include "net/http_client.h"
#include "core/outside_json.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Kind = WatchEvent::Kind;

// Gives "?" for "/api/v1/pods" and "&" for "/api/v1/pods?limit=5".
std::string query_join(std::string_view path) { return path.find('?') == std::string_view::npos ? "?" : "&"; }

// Each part starts with "&", so watch_path can append the text as it is, while relist cuts the
// first character.
std::string selectors(const WatchOptions& o) {
    std::string q;
    if (!o.label_selector.empty()) q += "&labelSelector=" + query_value(o.label_selector);
    if (!o.field_selector.empty()) q += "&fieldSelector=" + query_value(o.field_selector);
    return q;
}

// A missing or non-string version reads as empty, which read_watch takes as "keep the last one".
std::string version_of(const Json& object) {
    auto meta = object.find("metadata");
    if (meta == object.end() || !meta->is_object()) return {};
    auto rv = meta->find("resourceVersion");
    return rv != meta->end() && rv->is_string() ? rv->get<std::string>() : std::string();
}

WatchEvent error_event(std::string message) {
    WatchEvent e;
    e.kind = Kind::Error;
    e.message = std::move(message);
    return e;
}

struct Relisted {
    Result<WatchEvent> event = Error("no answer");
    int status = 0;  // of the answer; 0 when none came
};

}  // namespace

// Returns nullopt for blank lines and for JSON without an "object" member; read_watch skips both.
std::optional<WatchLine> read_watch_line(std::string_view line) {
    if (line.find_first_not_of(" \r\t") == std::string_view::npos) return std::nullopt;
    Json ev = core::parse_outside_json(line).value;
    if (!ev.is_object() || !ev.contains("object")) return std::nullopt;
    // Members are taken only when they have their type: a server's odd
    // answer reads as absent, never as an exception.
    return WatchLine{json_string(ev, {"type"}).value_or(""), std::move(ev["object"])};
}

Json listed_items(Json list) {
    std::string kind = json_string(list, {"kind"}).value_or("");
    // "PodList" becomes "Pod", while a bare "List" is left alone because nothing would remain of
    // it.
    if (kind.size() > 4 && kind.ends_with("List")) kind.resize(kind.size() - 4);
    const std::string api_version = json_string(list, {"apiVersion"}).value_or("");
    Json out_items = Json::array();
    if (!list.is_object()) return out_items;
    // Indexing inserts null when "items" is missing, which the array test then turns away. On a
    // non-object it could throw, hence the earlier check.
    Json& items = list["items"];
    if (!items.is_array()) return out_items;
    for (auto& item : items) {
        if (!item.is_object()) continue;
        // An item's own apiVersion and kind win over the list's. Starting the object with them
        // puts them first, since ordered_json keeps insertion order.
        Json out{{"apiVersion", json_string(item, {"apiVersion"}).value_or(api_version)},
                 {"kind", json_string(item, {"kind"}).value_or(kind)}};
        for (auto& [k, v] : item.items())
            if (k != "apiVersion" && k != "kind") out[k] = std::move(v);
        out_items.push_back(std::move(out));
    }
    return out_items;
}

namespace {

// The current state: a Listed event, each item given the list's apiVersion and kind.
core::Task<Relisted> relist(std::shared_ptr<KubeClient> client, std::string list_path, WatchOptions options) {
    KubeRequest req;
    std::string q = selectors(options);
    req.path = list_path + (q.empty() ? "" : query_join(list_path) + q.substr(1));
    auto asking = client->request_json(std::move(req));
    ApiResponse r = co_await std::move(asking);
    if (!r.body) co_return Relisted{std::move(r.body).error(), r.status};
    Json& list = *r.body;
    WatchEvent e;
    e.kind = Kind::Listed;
    // The version must be read before the next line moves the list away.
    e.resource_version = version_of(list);
    e.object = listed_items(std::move(list));
    co_return Relisted{std::move(e), r.status};
}

// Resume reconnects at the last version, Expired lists again first, and Stop ends the whole task.
enum class StreamEnd { Resume, Expired, Stop };

// One watch connection: its events go out until it ends; says what comes next.
core::Task<StreamEnd> read_watch(net::ResponseStream stream, const core::Sender<WatchEvent>& out, std::string& rv,
                                 int& failures, bool& heard) {
    auto chunks = std::move(stream).into_channel();
    WatchLineReader lines;
    while (auto chunk = co_await chunks.recv()) {
        // A broken connection is not reported to the receiver; the watch is simply opened again
        // from the last version.
        if (!chunk->ok()) {
            KELMO_LOG_DEBUG("kelmo::kube", "watch connection broke: {}", chunk->error().chain());
            co_return StreamEnd::Resume;
        }
        lines.feed(**chunk);
        while (auto line = lines.next_line()) {
            auto read = read_watch_line(*line);
            if (!read) continue;
            // Set by any readable line, even a bookmark or an error, so run_watch knows the
            // connection was not silent.
            heard = true;
            const std::string& type = read->type;
            Json& object = read->object;
            if (type == "ERROR") {
                const auto code = json_int(object, {"code"});
                // 410 means the version is too old for the server to resume from, so only a new
                // list helps.
                if (code == 410) co_return StreamEnd::Expired;
                // A code of 403 is kept, while a missing one or 70000 becomes 500, which also
                // keeps the cast to int in range. The replace handler stops dump from throwing on
                // invalid UTF-8.
                out.send(error_event(status_error_text(code && *code >= 100 && *code < 1000 ? int(*code) : 500,
                                                       object.dump(-1, ' ', false, Json::error_handler_t::replace))));
                co_return StreamEnd::Stop;
            }
            std::string version = version_of(object);
            // Runs before the bookmark test, because a bookmark exists only to move the version
            // forward.
            if (!version.empty()) rv = version;
            failures = 0;
            if (type == "BOOKMARK") continue;
            WatchEvent e;
            if (type == "ADDED") e.kind = Kind::Added;
            else if (type == "MODIFIED") e.kind = Kind::Modified;
            else if (type == "DELETED") e.kind = Kind::Deleted;
            else continue;
            e.object = std::move(object);
            e.resource_version = rv;
            if (!out.send(std::move(e))) co_return StreamEnd::Stop;
        }
        // Checked after the complete lines were drained, so the events before the long line still
        // go out.
        if (lines.overflowed()) {
            out.send(error_event("the watch sent a line longer than 16 MiB"));
            co_return StreamEnd::Stop;
        }
    }
    co_return StreamEnd::Resume;
}

core::Task<void> run_watch(std::shared_ptr<KubeClient> client, std::string list_path, WatchOptions options,
                           core::Sender<WatchEvent> out) {
    std::string rv = options.resource_version;
    // Listing and opening share this count, and an accepted watch line resets it. With
    // max_failures at 3, two failures in a row are retried after the delay and the third is
    // reported.
    int failures = 0;
    bool need_list = rv.empty();
    while (!out.is_closed()) {
        if (need_list) {
            auto listing = relist(client, list_path, options);
            Relisted listed = co_await std::move(listing);
            if (!listed.event) {
                // An answer of the server (forbidden, not found) will not change by asking again.
                if (listed.status != 0 || ++failures >= options.max_failures) {
                    out.send(error_event(listed.event.error().chain()));
                    co_return;
                }
                co_await core::sleep_for(options.retry_delay);
                continue;
            }
            // Copied before the event is moved into the channel.
            rv = listed.event->resource_version;
            need_list = false;
            if (!out.send(std::move(*listed.event))) co_return;
        }
        KubeRequest req;
        req.path = watch_path(list_path, options, rv);
        auto opening = client->open_stream(std::move(req));
        auto opened = co_await std::move(opening);
        if (!opened) {
            if (++failures >= options.max_failures) {
                out.send(error_event(opened.error().chain()));
                co_return;
            }
            co_await core::sleep_for(options.retry_delay);
            continue;
        }
        const int status = opened->status();
        // The version was refused at opening, so the next round lists again instead of counting a
        // failure.
        if (status == 410) {
            need_list = true;
            continue;
        }
        // Other refusals are final; if the body cannot be read, the error text is made from the
        // status and an empty body.
        if (status < 200 || status >= 300) {
            auto rest = opened->rest();
            auto body = co_await std::move(rest);
            out.send(error_event(status_error_text(status, body ? *body : std::string())));
            co_return;
        }
        bool heard = false;
        auto reading = read_watch(std::move(*opened), out, rv, failures, heard);
        StreamEnd end = co_await std::move(reading);
        if (end == StreamEnd::Stop) co_return;
        if (end == StreamEnd::Expired) need_list = true;
        // A server that ends watches at once must not make us ask in a tight loop.
        else if (!heard) co_await core::sleep_for(options.retry_delay);
    }
}

}  // namespace

// With bookmarks on and version "42", "/api/v1/pods" becomes
// "/api/v1/pods?watch=true&allowWatchBookmarks=true&resourceVersion=42".
std::string watch_path(std::string_view list_path, const WatchOptions& options, std::string_view rv) {
    std::string path(list_path);
    path += query_join(list_path) + "watch=true";
    if (options.bookmarks) path += "&allowWatchBookmarks=true";
    if (!rv.empty()) path += "&resourceVersion=" + query_value(rv);
    path += selectors(options);
    return path;
}

core::Receiver<WatchEvent> watch_objects(std::shared_ptr<KubeClient> client, std::string list_path, WatchOptions options) {
    auto [tx, rx] = core::channel<WatchEvent>();
    // The task gets a copy of tx, as tx itself is still needed below to register the abort.
    auto reader = std::make_shared<core::AbortHandle>(
        core::spawn(core::background_executor(), run_watch(std::move(client), std::move(list_path), std::move(options), tx)));
    // The receiver going away stops a reader that waits on a silent watch.
    tx.on_receiver_closed([reader] { reader->abort(); });
    // A structured binding is not moved implicitly on return, so the move is spelled out.
    return std::move(rx);
}

}  // namespace kelmo::kube
