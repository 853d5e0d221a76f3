// kelmo_test_vault_service: the loopback test vault service as a program, for
// scripts and manual runs of the desktop program.
//
//   kelmo_test_vault_service [--http] [--ca FILE]
//
// Serves TLS with its own CA (written to FILE with --ca; point the desktop
// program's SSL_CERT_FILE at it) or plain HTTP with --http, on 127.0.0.1;
// prints "url: ..." and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/vault_service.h"

int main(int argc, char** argv) {
    bool http = false;
    std::string ca_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--http") http = true;
        else if (arg == "--ca" && i + 1 < argc) ca_file = argv[++i];
        else {
            std::fputs("usage: kelmo_test_vault_service [--http] [--ca FILE]\n", stderr);
            return 2;
        }
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    kelmo::test::VaultService service(kelmo::test::VaultServiceOptions{!http});
    if (!ca_file.empty() && !http) {
        std::ofstream out(ca_file, std::ios::binary);
        out << service.ca_pem();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", ca_file.c_str());
            return 1;
        }
    }
    std::printf("url: %s\n", service.url().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
}
