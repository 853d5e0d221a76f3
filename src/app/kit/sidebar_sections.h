#pragma once
// The Kubernetes sidebar's fixed table: eight sections of view kinds, and
// each kind's label and icon there.
#include <array>
#include <optional>
#include <cstdint>
#include <span>
#include <string_view>

#include "kube/resource_kind.h"

namespace kelmo::app {

struct SidebarSection {
    std::string_view title;
    std::span<const kube::ResourceKind> kinds;
};

inline constexpr std::size_t kSidebarSectionCount = 8;
const std::array<SidebarSection, kSidebarSectionCount>& sidebar_sections();

struct SidebarKindLook {
    std::string_view label;
    std::string_view icon;  // "logo:" names are full-colour logos
};
// Every kind 0..35 has one; other bytes give the "table" icon and "Resources".
SidebarKindLook sidebar_kind_look(kube::ResourceKind kind);

// Kinds without their own entry highlight another: a listed API type is
// shown under "API Resources".
kube::ResourceKind sidebar_highlight_kind(kube::ResourceKind kind);

// The position of the entry `kind` highlights within section `section`.
std::optional<std::size_t> sidebar_position(std::size_t section, kube::ResourceKind kind);

// Entry pitch in the section body, layout px.
inline constexpr float kSidebarPitch = 29.5f;

}  // namespace kelmo::app
