// The program: the page in its desktop window.
#include "shell/startup.h"

namespace quillbox {

[[noreturn]] void main() {
    quillbox_lib::run();
}

}  // namespace quillbox

int main() {
    quillbox::main();
}
