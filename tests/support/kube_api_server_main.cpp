// kelmo_test_api_server: the loopback test API server as a program, for
// scripts and manual runs against kubectl or the desktop program.
//
//   kelmo_test_api_server [--kubeconfig PATH] [--context NAME] [--namespace NS]
//                         [--token TOKEN] FIXTURE.yaml|json...
//
// Loads the fixtures, listens on 127.0.0.1, writes a kubeconfig for itself,
// prints "url: ..." and "kubeconfig: ..." and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/kube_api_server.h"

namespace {

int usage() {
    std::fputs("usage: kelmo_test_api_server [--kubeconfig PATH] [--context NAME] [--namespace NS] [--token TOKEN] FIXTURE...\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kubeconfig = (std::filesystem::current_path() / "kubeconfig").string();
    std::string token = "kelmo-test-token";
    kelmo::test::KubeconfigOptions options;
    std::vector<std::string> fixtures;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--kubeconfig") ok = value(kubeconfig);
        else if (arg == "--context") ok = value(options.context);
        else if (arg == "--namespace") ok = value(options.ns);
        else if (arg == "--token") ok = value(token);
        else if (arg == "--help" || arg == "-h") return usage();
        else if (arg.rfind("--", 0) == 0) ok = false;
        else fixtures.push_back(arg);
        if (!ok) return usage();
    }

    // Block the stop signals before the server's threads start, so only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    kelmo::test::KubeApiServer server(token);
    for (const auto& path : fixtures) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "kelmo_test_api_server: cannot read %s\n", path.c_str());
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        try {
            server.load(text.str());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "kelmo_test_api_server: %s: %s\n", path.c_str(), e.what());
            return 1;
        }
    }
    server.write_kubeconfig(kubeconfig, options);
    std::printf("url: %s\nkubeconfig: %s\ncontext: %s\n", server.url().c_str(), kubeconfig.c_str(), options.context.c_str());
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
