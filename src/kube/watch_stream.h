#pragma once
// Watching a list path: one reader task per watch feeds a channel. The reader
// resumes from the last resourceVersion it saw (an event's or a bookmark's)
// when the connection drops or the server ends the watch, and lists anew
// when the server says that version is gone (410).
//
//   auto events = watch_objects(client, "/api/v1/namespaces/shop/pods", {});
//   while (auto ev = co_await events.recv()) ...   // drop events to stop
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"

namespace kelmo::kube {

class KubeClient;

struct WatchOptions {
    std::string label_selector;
    std::string field_selector;
    // Where to start; empty lists first and watches from the list's version.
    std::string resource_version;
    bool bookmarks = true;
    // Connection failures in a row before the watch gives up.
    int max_failures = 5;
    std::chrono::milliseconds retry_delay{200};
};

struct WatchEvent {
    enum class Kind { Added, Modified, Deleted, Listed, Error };
    Kind kind = Kind::Added;
    // Added/Modified/Deleted: the object. Listed: the list's items (the
    // whole current state, each with apiVersion and kind), sent at the start
    // without a resource_version and after every relist.
    nlohmann::ordered_json object;
    std::string resource_version;  // the version after this event
    std::string message;           // Error: what ended the watch
};

// One line of a watch answer read as an event: its type (empty when it is
// not a string) and its object; none for a line that holds no event object.
// Members of the wrong type read as absent.
struct WatchLine {
    std::string type;
    nlohmann::ordered_json object;
};
std::optional<WatchLine> read_watch_line(std::string_view line);
// A list answer's items, each given the list's apiVersion and kind (its
// "kind" without "List") when it has none of its own; items that are no
// objects are left out.
nlohmann::ordered_json listed_items(nlohmann::ordered_json list);

// The watch request of a list path from a version, every value percent-encoded.
std::string watch_path(std::string_view list_path, const WatchOptions& options, std::string_view resource_version);

// Starts the reader; an Error event is the last one. Dropping or closing
// the receiver stops the reader and closes its connection.
core::Receiver<WatchEvent> watch_objects(std::shared_ptr<KubeClient> client, std::string list_path, WatchOptions options);

}  // namespace kelmo::kube
