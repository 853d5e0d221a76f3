#pragma once
// Which of the SFTP rows' side columns fit beside a file name that stays
// readable: in a narrow list (a file open beside it) the permissions go
// first, then the size, then the date, so the name keeps its floor.
namespace kelmo::app {

struct SftpRowColumns {
    bool size = true;
    bool modified = true;
    bool permissions = true;
};

// Widths in rem, as the rows lay them out.
inline constexpr float kSftpNameFloorRem = 6;
inline constexpr float kSftpSizeRem = 5;
inline constexpr float kSftpModifiedRem = 5.625f;
inline constexpr float kSftpPermissionsRem = 5.75f;

// `list_width` is the list's width in px (none measured yet: every column), `rem` the px of a rem.
SftpRowColumns sftp_row_columns(float list_width, float rem);
// The least list width, in rem, at which the rows keep the name's floor, the date and the size.
float sftp_list_min_rem();

}  // namespace kelmo::app
