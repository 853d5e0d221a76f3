#pragma once
// The files compiled into the program (generated from assets/manifest.txt at
// build time), by group, in manifest order. Constant data: safe on any thread.
#include <cstdint>
#include <span>
#include <string_view>

namespace kelmo::ui::embedded {

struct EmbeddedFile {
    std::string_view path;
    std::span<const unsigned char> bytes;
};

std::span<const EmbeddedFile> icons();   // "icons/<name>.svg"
std::span<const EmbeddedFile> images();  // brand marks and logos (SVG)
std::span<const EmbeddedFile> photos();  // JPEG pictures
std::span<const EmbeddedFile> fonts();   // font faces, in registration order

}  // namespace kelmo::ui::embedded
