/*
 * Builds a throwaway desktop setup inside the benchmark's own process. Constructing a Desk makes a
 * private folder, points the environment at it, loads the pods into the API server, and starts the
 * agent server on a socket named after the data folder. get_pods then acts as a client of that
 * socket. The environment variables belong to the whole process and outlive the Desk, so the next
 * one overwrites them.
 */
#pragma once
// The desktop backend for the agent benchmarks: the test API server with a
// namespace of pods, its kubeconfig, and the agent socket served by the
// real request handler.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "agent/server.h"
#include "app/agents/agent_request.h"
#include "app/records/agents_state.h"
#include "cli/pipe_client.h"
#include "support/kube_api_server.h"

namespace kelmo::bench {

inline std::string cluster_yaml() {
    std::string y = "apiVersion: v1\nkind: Namespace\nmetadata: {name: shop}\n";
    // Each pod is its own YAML document, named web-0 to web-19; the exec benchmarks run in web-0.
    for (int i = 0; i < 20; ++i)
        y += "---\napiVersion: v1\nkind: Pod\nmetadata: {name: web-" + std::to_string(i) +
             ", namespace: shop, creationTimestamp: \"2025-01-01T00:00:00Z\"}\n"
             "spec: {nodeName: node-1, containers: [{name: web, image: \"nginx:1.27\"}]}\n"
             "status: {phase: Running, containerStatuses: [{name: web, ready: true, restartCount: 0}]}\n";
    return y;
}

struct Desk {
    std::filesystem::path root;
    kelmo::test::KubeApiServer api;
    std::string kubeconfig, pipe;
    std::shared_ptr<app::AgentBackend> backend;
    std::unique_ptr<agent::AgentServer> server;

    Desk() {
        char tmpl[] = "/tmp/kelmo-bench-agents-XXXXXX";
        root = ::mkdtemp(tmpl);
        ::chmod(root.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        ::setenv("KELMO_DATA_DIR", (root / "data").c_str(), 1);
        api.load(cluster_yaml());
        kelmo::test::KubeconfigOptions options;
        // get_pods names no namespace, so the kubeconfig's default has to be the one holding the
        // pods.
        options.ns = "shop";
        kubeconfig = api.write_kubeconfig((root / "kubeconfig").string(), options);
        ::setenv("KUBECONFIG", kubeconfig.c_str(), 1);
        auto [tx, rx] = core::channel<app::AgentEvent>();
        backend = std::make_shared<app::AgentBackend>(std::move(tx));
        backend->data_directory = root / "data";
        std::filesystem::create_directories(backend->data_directory);
        pipe = agent::agent_pipe_name(backend->data_directory);
        auto started = agent::start_agent_server(pipe, std::make_shared<app::BackendRequestHandler>(backend));
        // On failure server stays null, which callers test before sending requests.
        if (started) server = std::make_unique<agent::AgentServer>(std::move(*started));
    }
    ~Desk() {
        // Stops serving before the folder under it goes; the error code keeps a failed removal
        // from throwing out of the destructor.
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // One request to its end; false when it failed.
    bool get_pods() const {
        agent::Request request;
        request.caller = {"codex", "Codex", static_cast<std::uint32_t>(::getpid()), std::nullopt};
        agent::op::KubeGet get;
        get.kind = "pods";
        request.op = get;
        auto conn = cli::connect_agent_pipe(pipe);
        if (!conn || !cli::send_request(*conn, request)) return false;
        for (;;) {
            auto f = cli::read_frame(*conn);
            if (!f || !*f) return false;
            // Exit is tested before the general terminal check, so a terminal frame of another
            // kind counts as failure.
            if (auto* x = std::get_if<agent::frame::Exit>(&**f)) return x->code == 0;
            if (agent::is_terminal(**f)) return false;
        }
    }
};


}  // namespace kelmo::bench
