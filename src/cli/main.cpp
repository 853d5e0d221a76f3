// Entry of the console program.
#include <cstdio>

int main(int, char**) {
    std::fputs("kelmo: the console program is not built yet\n", stderr);
    return 1;
}
