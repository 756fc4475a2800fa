// quillbox-call COMMAND [JSON-ARGS | -]: runs one command in-process as the page would.
// The answer goes to stdout (raw bytes for pdf_read), a rejection's text to stderr with status 1,
// and every event to stderr as one JSON line {"event": name, "payload": …}. "-" reads the
// arguments from standard input (large byte lists exceed the argument-length limit).
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>

#include "lib/in_process.h"

namespace {

class StderrEvents : public qb::EventSink {
  public:
    void send(std::string_view event, const qb::Json& payload) override {
        qb::Json line{{"event", event}, {"payload", payload}};
        std::string text = line.dump() + "\n";
        std::lock_guard lock(mu_);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }

  private:
    std::mutex mu_;
};

bool write_all(const void* data, size_t n) {
    auto p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = ::write(STDOUT_FILENO, p, n);
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: quillbox-call COMMAND [JSON-ARGS | -]\n");
        return 2;
    }
    std::string args = argc == 3 ? argv[2] : "{}";
    if (args == "-")
        args.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    int status = 0;
    {
        qb::InProcess calls;
        calls.app().events.set_sink(std::make_shared<StderrEvents>());
        auto r = calls.call(argv[1], std::move(args));
        if (!r.ok()) {
            std::string text = r.error_text() + "\n";
            std::fwrite(text.data(), 1, text.size(), stderr);
            status = 1;
        } else if (auto* bytes = std::get_if<qb::Bytes>(&r.value())) {
            if (!write_all(bytes->data(), bytes->size()))
                status = 1;
        } else {
            std::string text = std::get<qb::Json>(r.value()).dump() + "\n";
            if (!write_all(text.data(), text.size()))
                status = 1;
        }
    }
    std::fflush(stderr);
    return status;
}
