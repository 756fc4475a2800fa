// The single-instance facility: the first launch of a user's program owns a lock and a Unix
// socket in the user's runtime folder; a later launch hands its arguments and working folder
// over that socket and ends before any window exists. A socket left behind by a crash is
// replaced, since the lock goes with the process that held it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/facility.h"

namespace qb::shell {

// What a later launch hands over.
struct Handover {
    std::vector<std::string> args;  // program path first
    std::string cwd;
    // The launcher's startup notification id or activation token (empty: none), so the desktop
    // raises the running window for this launch.
    std::string startup_id;
};

// The wire form: "QBSI2\n", u32 argument count, then each argument, the working folder and the
// startup id as u32 length and bytes (little endian).
std::string encode_handover(const Handover& h);
// Nothing when the bytes are not one whole, well-formed hand-over.
std::optional<Handover> decode_handover(std::string_view bytes);

// `place`: the folder for the lock and the socket (empty: the user's runtime folder), for tests.
std::unique_ptr<Facility> single_instance(std::string place = {});

}  // namespace qb::shell
