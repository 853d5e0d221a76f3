#pragma once
// The texts of the demo SFTP listing's files, which the demo file viewer
// opens and whose lengths the listing shows as their sizes.
#include <string>
#include <string_view>

namespace kelmo::app {

// The built-in text of ".env", "deploy.sh", "nginx.conf" and
// "docker-compose.yml"; empty for any other name.
std::string demo_file_text(std::string_view name);

}  // namespace kelmo::app
