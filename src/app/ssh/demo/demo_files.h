#pragma once
// The texts of the demo SFTP listing's files, which the demo file viewer
// opens in place of their contents.
#include <string>
#include <string_view>

namespace kelmo::app {

// The built-in text of ".env", "deploy.sh", "nginx.conf" and
// "docker-compose.yml"; empty for any other name.
std::string demo_file_text(std::string_view name);

}  // namespace kelmo::app
