// The generic Resources view's list: the server-side table of the chosen
// API resource type, loaded on the runtime and applied only while it is the
// newest load of the type still chosen.
#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <set>

#include "app/workspace/workspace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/catalog/resource_table.h"

namespace kelmo::app {

namespace {

// Column titles live for the whole run: a table column holds a view of its title.
std::string_view permanent_title(const std::string& name) {
    static std::set<std::string, std::less<>> titles;
    return *titles.insert(name).first;
}

// Unicode scalar values: every byte that does not continue a sequence.
std::size_t characters(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// 64 for "Age"; else 7 px a character of the title or the widest of the
// first 300 rows' cells, plus 26, within 70..260.
float column_width(const kube::ResourceTableColumn& column, std::size_t index, const std::vector<kube::ResourceRow>& rows) {
    if (column.name == "Age") return 64;
    std::size_t widest = characters(column.name);
    for (std::size_t r = 0; r < rows.size() && r < 300; ++r)
        if (index < rows[r].cells.size()) widest = std::max(widest, characters(rows[r].cells[index]));
    return std::clamp(7.0f * static_cast<float>(widest) + 26.0f, 70.0f, 260.0f);
}

std::string type_name(const kube::ApiResourceEntry& type) {
    return type.group.empty() ? type.plural : fmt::format("{}.{}", type.plural, type.group);
}

}  // namespace

void Workspace::load_dynamic_resources(WorkspaceCx& cx) {
    if (!kb.dynamic_resource) return;
    kube::ApiResourceEntry type = *kb.dynamic_resource;
    const std::uint64_t generation = ++kb.dynamic_generation;
    kb.dynamic_loading = true;
    auto task = kube::fetch_resource_table(current_context_name(), current_is_demo(), type, std::nullopt);
    auto running = std::make_shared<core::JoinHandle<Result<kube::ResourceTable>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, generation, type = std::move(type)](gui::WeakEntity<Workspace> self,
                                                            gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          if (!result) co_return;  // the job ended without a result
          self.update([&](Workspace& w, WorkspaceCx& c) {
              auto& kb = w.kb;
              if (generation != kb.dynamic_generation || !kb.dynamic_resource || !(*kb.dynamic_resource == type)) return;
              kb.dynamic_loading = false;
              if (!*result) {
                  w.show_error_toast(c, fmt::format("Listing {} failed: {}", type_name(type), result->error().chain()));
                  c.notify();
                  return;
              }
              kube::ResourceTable& table = **result;
              const bool first = kb.dynamic_columns.empty();
              kb.dynamic_columns.clear();
              std::set<std::string> wide_only;
              for (std::size_t i = 0; i < table.columns.size(); ++i) {
                  const auto& def = table.columns[i];
                  kb.dynamic_columns.push_back({permanent_title(def.name), column_width(def, i, table.rows)});
                  if (def.priority > 0) wide_only.insert(def.name);
              }
              // A newly chosen type starts with only the columns a plain listing shows.
              if (first && !wide_only.empty()) w.hidden_columns[kube::ResourceKind::Dynamic] = std::move(wide_only);
              kb.dynamic_rows = table.rows;
              w.snapshot.lists[kube::ResourceKind::Dynamic] = std::move(table.rows);
              ++w.snapshot_counter;
              c.notify();
          });
      }).detach();
    cx.notify();
}

void Workspace::apply_pending_kind_query(WorkspaceCx& cx) {
    auto query = std::exchange(kb.pending_view_query, std::nullopt);
    if (!query) return;
    if (!apply_view_query(cx, *query))
        show_error_toast(cx, fmt::format("No kind named `{}` on this cluster", *query));
}

}  // namespace kelmo::app
