// The page pack, embedded whole at build time (the build rebuilds this file when the pack
// changes). Kept apart so the shell's unit tests link without a built page.
#include "shell/asset_pack.h"

#ifndef QB_PAGE_PACK
#error "QB_PAGE_PACK must name the page pack"
#endif

asm(".section .rodata\n"
    ".global qb_page_pack\n"
    ".balign 16\n"
    "qb_page_pack:\n"
    ".incbin \"" QB_PAGE_PACK
    "\"\n"
    ".global qb_page_pack_end\n"
    "qb_page_pack_end:\n"
    ".byte 0\n"
    ".previous\n");

extern "C" {
extern const std::uint8_t qb_page_pack[];
extern const std::uint8_t qb_page_pack_end[];
}

namespace qb::shell {

const AssetPack& AssetPack::embedded() {
    static const AssetPack pack = [] {
        auto r = open({qb_page_pack, size_t(qb_page_pack_end - qb_page_pack)});
        return r.ok() ? std::move(r).value() : AssetPack{};
    }();
    return pack;
}

}  // namespace qb::shell
