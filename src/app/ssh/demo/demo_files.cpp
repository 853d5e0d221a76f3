/*
 * Returns fixed sample texts by exact file name, each built from adjacent literals into one
 * string. The texts refer to each other: the script rewrites image tags in the compose file, and
 * the proxy forwards to the port the compose file publishes. A change to a name or port in one
 * therefore has to be carried into the others.
 */
#include "app/ssh/demo/demo_files.h"

namespace kelmo::app {

// The comparison is case-sensitive and takes the bare name, so "/home/deploy/deploy.sh" finds
// nothing.
std::string demo_file_text(std::string_view name) {
    if (name == ".env")
        return "DATABASE_URL=postgres://app@db-primary.northwind.internal:5432/app\n"
               "REDIS_URL=redis://redis:6379/0\n"
               "LOG_LEVEL=info\n"
               "MAIL_FROM=ops@nwd.dev\n";
    // With the argument 2026.12 the sed line turns everything from "northwind/api:" to the line's
    // end into "northwind/api:2026.12", keeping the registry prefix. A missing argument stops the
    // script before it edits anything.
    if (name == "deploy.sh")
        return "#!/usr/bin/env bash\n"
               "set -euo pipefail\n"
               "cd /home/deploy\n"
               "TAG=\"${1:?usage: deploy.sh <image-tag>}\"\n"
               "sed -i \"s|northwind/api:.*|northwind/api:${TAG}|\" docker-compose.yml\n"
               "docker compose pull api worker\n"
               "docker compose up -d api worker\n"
               "docker image prune -f\n"
               "echo \"deployed ${TAG}\"\n";
    // The "api" in proxy_pass is the upstream block's name, and its port 8080 is the one published
    // on the loopback address by the compose text.
    if (name == "nginx.conf")
        return "worker_processes auto;\n"
               "events { worker_connections 1024; }\n"
               "\n"
               "http {\n"
               "    upstream api { server 127.0.0.1:8080; }\n"
               "\n"
               "    server {\n"
               "        listen 443 ssl;\n"
               "        server_name api.nwd.dev;\n"
               "        ssl_certificate     /etc/ssl/certs/northwind.pem;\n"
               "        ssl_certificate_key /etc/ssl/private/northwind.key;\n"
               "\n"
               "        location / {\n"
               "            proxy_pass http://api;\n"
               "            proxy_set_header Host $host;\n"
               "            proxy_set_header X-Real-IP $remote_addr;\n"
               "            proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
               "            proxy_set_header X-Forwarded-Proto $scheme;\n"
               "        }\n"
               "    }\n"
               "}\n";
    // Both api and worker use the same image, so the script's one substitution updates the two
    // together. The service name "redis" is also the host in the REDIS_URL of ".env".
    if (name == "docker-compose.yml")
        return "services:\n"
               "  api:\n"
               "    image: registry.nwd.dev/northwind/api:2026.12\n"
               "    ports: [\"127.0.0.1:8080:8080\"]\n"
               "    env_file: .env\n"
               "    healthcheck:\n"
               "      test: [\"CMD\", \"curl\", \"-fsS\", \"http://localhost:8080/healthz\"]\n"
               "      interval: 10s\n"
               "    depends_on: [postgres, redis]\n"
               "  worker:\n"
               "    image: registry.nwd.dev/northwind/api:2026.12\n"
               "    command: [\"worker\"]\n"
               "    env_file: .env\n"
               "    depends_on: [postgres, redis]\n"
               "  postgres:\n"
               "    image: postgres:17\n"
               "    environment:\n"
               "      POSTGRES_DB: app\n"
               "      POSTGRES_USER: app\n"
               "    volumes:\n"
               "      - pgdata:/var/lib/postgresql/data\n"
               "  redis:\n"
               "    image: redis:7-alpine\n"
               "volumes:\n"
               "  pgdata:\n";
    // An unknown name gives an empty string, not an error.
    return {};
}

}  // namespace kelmo::app
