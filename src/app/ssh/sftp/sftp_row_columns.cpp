#include "app/ssh/sftp/sftp_row_columns.h"

namespace kelmo::app {

namespace {

// The list's border, the row's outer and inner padding, the glyph and its gap, the name's floor.
constexpr float kGap = 0.625f;
constexpr float kNameRem = 0.25f + 0.75f + 1.25f + 1 + kGap + kSftpNameFloorRem;

}  // namespace

float sftp_list_min_rem() { return kNameRem + kGap + kSftpModifiedRem + kGap + kSftpSizeRem; }

SftpRowColumns sftp_row_columns(float list_width, float rem) {
    if (list_width <= 0) return {};
    float room = list_width / rem - kNameRem;
    const auto take = [&](float width) {
        if (room < kGap + width) return false;
        room -= kGap + width;
        return true;
    };
    // The date is kept longest, then the size; both are asked for before the permissions.
    SftpRowColumns c;
    c.modified = take(kSftpModifiedRem);
    c.size = c.modified && take(kSftpSizeRem);
    c.permissions = c.size && take(kSftpPermissionsRem);
    return c;
}

}  // namespace kelmo::app
