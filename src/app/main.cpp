// Entry of the desktop program.
#include <optional>
#include <string>
#include <string_view>

#include "app/main/probe.h"
#include "app/main/window_mode.h"
#include "core/free_memory.h"
#include "core/log.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/kubeconfig.h"
#include "kube/snapshot_loader.h"

int main(int argc, char** argv) {
    // These three calls come before the mode is chosen, so the probe and the window both start
    // with them done.
    kelmo::core::limit_kept_memory();
    kelmo::core::install_from_env();
    kelmo::kube::prepare_process_environment();

    // Only the first argument selects the probe. Without a second one `context` stays empty and
    // the probe picks a context itself; its result becomes the exit code.
    if (argc >= 2 && std::string_view(argv[1]) == "--probe") {
        std::optional<std::string> context;
        if (argc >= 3) context = argv[2];
        kelmo::kube::SnapshotDeps deps;
        deps.connect = kelmo::kube::connect_with_client_cache;
        deps.demo_snapshot = kelmo::kube::demo::demo_snapshot;
        return kelmo::app::probe_main(context, deps);
    }

    return kelmo::app::run_window_mode(argc, argv);
}
