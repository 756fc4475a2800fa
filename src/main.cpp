#include <cstdio>

int main() {
    std::fprintf(stderr, "[quillbox] the window shell is not built yet; use quillbox-call\n");
    return 0;
}
