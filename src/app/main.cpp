// Entry of the desktop program. Window mode and probe mode arrive with their
// subsystems; until then the program only says what it cannot do yet.
#include <cstdio>

int main(int, char**) {
    std::fputs("kelmo: the window is not built yet\n", stderr);
    return 1;
}
