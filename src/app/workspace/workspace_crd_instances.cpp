// The Instances tab's listing of a custom resource definition's objects:
// all namespaces, on the runtime; an answer for a definition no longer
// selected is dropped.
#include <cctype>

#include "app/workspace/workspace.h"
#include "core/task.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/client_cache.h"
#include "kube/dynamic_objects.h"
#include "kube/kube_client.h"

namespace kelmo::app {

namespace {

// The core group is empty and has no slash: version "v1" alone gives "v1", while group "apps"
// gives "apps/v1".
std::string api_version_of(const kube::CrdInfo& crd) {
    return crd.group.empty() ? crd.version : crd.group + "/" + crd.version;
}

// Parameters are taken by value because the coroutine's frame must own them: it runs on another
// executor after the caller has returned.
core::Task<Result<std::vector<CrdInstance>>> list_crd_instances(std::string context, bool demo, kube::CrdInfo crd) {
    std::vector<CrdInstance> out;
    if (demo) {
        std::string lower = crd.kind;
        // The cast to unsigned char is needed, since std::tolower is undefined for negative char
        // values.
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        CrdInstance one;
        one.name = "primary-" + lower;
        if (crd.namespaced) one.ns = "production";
        one.age = "14d";
        one.object = {{"apiVersion", api_version_of(crd)}, {"kind", crd.kind}, {"metadata", {{"name", one.name}}}};
        out.push_back(std::move(one));
        co_return out;
    }
    auto connecting = kube::client_for_context(context);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return clients.error();
    // No namespace segment goes into the path, which is what makes the listing span all of them.
    const std::string path = (crd.group.empty() ? "/api/" : "/apis/" + crd.group + "/") + crd.version + "/" + crd.plural;
    auto getting = clients->client->get_json(path, std::nullopt);
    auto answer = co_await std::move(getting);
    if (!answer.body) co_return answer.body.error();
    std::vector<nlohmann::ordered_json> objects;
    // A body without an "items" array yields an empty list, not an error.
    if (auto items = answer.body->find("items"); items != answer.body->end() && items->is_array())
        for (auto& item : *items)
            if (item.is_object()) objects.push_back(std::move(item));
    for (auto& row : kube::crd_instance_rows(std::move(objects)))
        out.push_back(CrdInstance{std::move(row.name), std::move(row.age), std::move(row.ns), std::move(row.object)});
    co_return out;
}

}  // namespace

void Workspace::load_crd_instances(WorkspaceCx& cx) {
    const kube::ResourceRow* row = selected_resource();
    if (!row || !row->crd) return;
    auto& s = inspector;
    // Each load takes a new number: if load 5 starts while 4 runs, the answer to 4 finds 5 and is
    // dropped.
    const std::uint64_t listing = ++s.crd_listing;
    s.crd_instances.clear();
    s.crd_instances_error.reset();
    s.crd_instances_loading = true;
    cx.notify();
    // With no context at all the demo flag is true, so the "no-context" placeholder isn't used to
    // connect.
    auto task = list_crd_instances(row_context_name(row->id), row_context_is_demo(row->id), *row->crd);
    auto running = std::make_shared<core::JoinHandle<Result<std::vector<CrdInstance>>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, listing, key = row->id](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              auto& st = w.inspector;
              const auto* selected = w.selected_resource();
              // The number alone isn't enough: selecting a row without a definition returns early
              // above and leaves it unchanged, so the key is compared too.
              if (st.crd_listing != listing || !selected || selected->id != key) return;
              st.crd_instances_loading = false;
              // Two layers: the outer is empty when the job ended without a result, the inner
              // holds the rows or the listing's error.
              if (result && *result) st.crd_instances = std::move(**result);
              else st.crd_instances_error = result ? result->error().chain() : std::string("the listing was cancelled");
              c.notify();
          });
      }).detach();
}

}  // namespace kelmo::app
